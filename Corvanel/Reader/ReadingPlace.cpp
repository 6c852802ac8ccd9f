/*
 * Holds the reader's last report, replacing the ids and the top flag together, and makes strings
 * of the ids on request.
 */
#include "Corvanel/Reader/ReadingPlace.h"

namespace corvanel {

QStringList ReadingPlace::paragraphTexts() const {
    QStringList texts;
    for (const UUID& id : paragraphs_)
        texts.append(QString::fromStdString(id.uuidString()));
    return texts;
}

void ReadingPlace::set(std::vector<UUID> paragraphs, bool isAtTop) {
    paragraphs_ = std::move(paragraphs);
    isAtTop_ = isAtTop;
}

} // namespace corvanel
