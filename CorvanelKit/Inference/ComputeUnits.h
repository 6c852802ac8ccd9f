#pragma once

namespace corvanel {

// Which processors a model may be loaded onto. Every model of ours runs on the processor through the
// inference core, so loaders accept the choice and ignore it; callers still say what they would prefer.
enum class ComputeUnits { cpuOnly, cpuAndGPU, cpuAndNeuralEngine, all };

} // namespace corvanel
