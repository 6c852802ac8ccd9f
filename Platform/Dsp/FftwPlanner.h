#pragma once

#include <mutex>

namespace corvanel::platform {

// FFTW's planner keeps global state: making and destroying plans must never run on two threads at once,
// while executing plans may. Every FFTW plan of the process is made and destroyed under this lock.
std::mutex& fftwPlannerMutex();

} // namespace corvanel::platform
