#pragma once

#include "app/window_phase.h"

#include <QString>

class QWidget;

namespace k4m {

// What a run controller may do to the main window: prompts, the status and customer lines, the progress bar,
// the key box, the start screen's pieces and the phase. The window implements it; the controllers never see
// its controls.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // The window, as the owner of the dialogs a run opens.
    virtual QWidget* dialogOwner() = 0;
    // The manager's question or notice (`kind` a PromptKind); the answer of ModalPrompt.
    virtual int prompt(int kind, const QString& title, const QString& text, const QString& first,
                       const QString& second) = 0;

    // The program ends now: the window hides and the application quits once control returns to it.
    virtual void endProgram() = 0;
    virtual bool programEnded() const = 0;
    // The window has been closed (or is being closed).
    virtual bool closed() const = 0;
    // After a run ended because of a close asked for while it waited: the window closes now.
    virtual void closeAfterCancelledWait() = 0;
    // Closes the window as the user would.
    virtual void closeWindow() = 0;

    // The phase; its table decides which header buttons and glows are on.
    virtual void setPhase(WindowPhase phase) = 0;
    virtual PhaseFacts& phaseFacts() = 0;
    // Applies the table again after the facts changed.
    virtual void applyPhase() = 0;
    // Whether Start Installation is clickable now.
    virtual bool installOffered() const = 0;

    // Connect's status setter: shows the text and remembers it as the last status.
    virtual void setStatus(const QString& text) = 0;
    // Shows a text in the status line without remembering it.
    virtual void showStatus(const QString& text) = 0;
    virtual QString shownStatus() const = 0;
    virtual void clearStatus() = 0;
    // The worker's last action, kept in the hidden label.
    virtual void showLastAction(const QString& text) = 0;
    virtual void showCustomer(const QString& text) = 0;

    // The progress bar of a run: shown from 0, moved, hidden.
    virtual void startProgress() = 0;
    virtual void setProgress(int position) = 0;
    virtual void hideProgress() = 0;

    // The customer key box.
    virtual QString keyText() const = 0;
    virtual void setKeyText(const QString& text) = 0;
    virtual void disableKey() = 0;

    // The start screen: marked as started, then given up for the product list at Connect.
    virtual void markStarted() = 0;
    virtual void showListArea() = 0;
    virtual void showOfflineLabel(bool shown) = 0;
    // A picture file for the home screen; one that is no picture leaves the one shown.
    virtual void showHomePicture(const QString& file) = 0;
    virtual void showFooter(const QString& text) = 0;
    // The promotion line over the home picture; an empty text hides it.
    virtual void showPromotion(const QString& text) = 0;
    // The parent of the product rows.
    virtual QWidget* rowArea() = 0;
};

} // namespace k4m
