#pragma once

#include <exception>
#include <optional>
#include <string>

// What a user is told when a final pass cannot do its work: a sentence of ours for every failure whose own
// text comes from a library (a download's transfer text, with its address), so that text goes to the log
// and never to a dialog, a banner or the panel.
namespace corvanel::FailureSentence {

// A failure while the speech model was got or loaded (a full disk then is the models folder's), told as
// what the user can do about it; none when the failure is not the speech model's (a speaker model's
// download among them).
std::optional<std::string> ofSpeechModel(const std::exception_ptr& failure);

// A failure while the speaker models were got, loaded or run, said with what still works: a model that
// could not be downloaded by its name. One of our own errors keeps its text, a library's gives a sentence
// that sends to the log.
std::string ofSpeakerModels(const std::exception_ptr& failure);

// Any failure of a pass: the speech model's sentence, the text of one of our own errors, or a sentence that
// says only that the pass failed when the text is a library's.
std::string ofPass(const std::exception_ptr& failure);

} // namespace corvanel::FailureSentence
