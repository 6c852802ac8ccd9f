#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/UUID.h"
#include <vector>
#endif

namespace corvanel {

// Which paragraphs of a transcript are on screen: written by the reader as it scrolls, read by the meeting
// page when it needs to know (where the user was on leaving). Nothing observes it, so writing it redraws
// nothing. Made by the meeting page; main thread.
class ReadingPlace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The upper-case ids of the paragraphs at least half visible, in the order the list reports them.
    Q_PROPERTY(QStringList paragraphs READ paragraphTexts CONSTANT)
    Q_PROPERTY(bool isAtTop READ isAtTop CONSTANT)

public:
    explicit ReadingPlace(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<UUID>& paragraphs() const noexcept { return paragraphs_; }
    QStringList paragraphTexts() const;
    bool isAtTop() const noexcept { return isAtTop_; }
    void set(std::vector<UUID> paragraphs, bool isAtTop);

private:
    std::vector<UUID> paragraphs_;
    bool isAtTop_ = true;
};

} // namespace corvanel
