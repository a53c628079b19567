#pragma once

namespace k4m {

// ModalPrompt's kinds (its id) and answers, with the design's values.
enum PromptKind : int {
    PromptAcknowledge = 0,  // one button; the window is titled "Acknowledge"
    PromptConfirmation = 1, // two buttons; the window is titled "Confirmation"
};
enum PromptAnswer : int {
    AnswerFirstButton = 1,  // the first button, or Enter
    AnswerSecondButton = 2, // the second button, or Escape
};

} // namespace k4m
