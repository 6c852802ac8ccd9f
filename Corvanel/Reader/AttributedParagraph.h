#pragma once

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/ParagraphFormat.h"
#include <vector>
#endif

namespace corvanel {

// A paragraph's text as its view shows it, plain, with the colours and marks of its stretches. The text is
// never read as markup: the formats are all it carries. `formats` tile the text in order.
struct AttributedParagraph {
    Q_GADGET
    QML_VALUE_TYPE(attributedParagraph)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString text;
    std::vector<ParagraphFormat> formats;

    bool operator==(const AttributedParagraph&) const = default;
};

} // namespace corvanel
