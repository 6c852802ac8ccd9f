#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/MainQueue.h"
#include <chrono>
#include <cstdint>
#include <functional>
#endif

namespace corvanel {

// What a copy button shows after a press: `copied` for a moment, then the title again. The moment is
// counted from the press that set `copied`; a press while it is set copies again but does not extend it.
//
// Main thread. The delay runs on the main queue, so a test moves it with its own clock.
class CopyFeedback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the pane that shows the button")
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds shownFor{1500};

    // `pasteboard` replaces the clipboard's text with its argument; by default the desktop's clipboard.
    explicit CopyFeedback(MainQueue& mainQueue, std::function<void(const QString&)> pasteboard = {},
                          QObject* parent = nullptr);

    bool copied() const noexcept { return copied_; }

    // Clears the clipboard, puts `text` on it as plain text and shows "Copied".
    Q_INVOKABLE void copy(const QString& text);

    // The desktop's clipboard, emptied of every other format before the text goes on it.
    static void putOnClipboard(const QString& text);

signals:
    void copiedChanged();

private:
    MainQueue& mainQueue_;
    std::function<void(const QString&)> pasteboard_;
    bool copied_ = false;
    // Moves on whenever `copied` is set, so a delay posted for an earlier press ends nothing.
    std::uint64_t shown_ = 0;
};

} // namespace corvanel
