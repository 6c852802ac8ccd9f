/*
 * Turns meta-objects into QML source text and lays it out as an importable module folder.
 * writeReferenceModule takes the types one at a time: elementName settles the file name, standIn
 * builds the file's text, and a qmldir line registers it. standIn asks base where the type's own
 * members begin, then reads them off one fresh object, with propertyType giving the declared type
 * and literal the value. Those two must agree, since a typed QML property takes no "undefined".
 * Nothing is kept between calls; a type that cannot be written ends the whole run with an
 * exception.
 */
#include "bench/panel/ReferenceModule.h"

#include <QColor>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

namespace fs = std::filesystem;

std::string quoted(const QString& text) {
    std::string out = "\"";
    for (const char32_t c : text.toStdU32String()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char escape[16];
            // For U+1F600, v is 0xf600: its top ten bits (0x3d) give d83d and its low ten (0x200)
            // give de00. The two escapes take 12 characters and the terminator, which fit the 16.
            if (c > 0xffff) { // a pair of UTF-16 halves, as JavaScript strings hold them
                const char32_t v = c - 0x10000;
                std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", unsigned(0xd800 + (v >> 10)),
                              unsigned(0xdc00 + (v & 0x3ff)));
            } else {
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            }
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// NaN and the infinities are spelled as JavaScript names them, since printf would write "nan" and
// "inf". Seventeen significant digits bring any double back exactly, so 0.1 is written
// 0.10000000000000001.
std::string number(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What a QML property or expression holds for the value, written as QML.
std::string literal(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (!type.isValid())
        return "undefined";
    // An object the property points to has no literal form, so the views meet a null there.
    if (type.flags() & QMetaType::PointerToQObject)
        return "null";
    switch (type.id()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return number(value.toDouble());
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QUrl:
        return quoted(value.toUrl().toString());
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        // HexArgb puts alpha first, as QML reads eight-digit colours: half-transparent red is
        // "#80ff0000". An invalid colour has to be caught first, because its name would be that of
        // opaque black.
        return quoted(color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("transparent"));
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        const QPointF p = value.toPointF();
        return "Qt.point(" + number(p.x()) + ", " + number(p.y()) + ")";
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = value.toSizeF();
        return "Qt.size(" + number(s.width()) + ", " + number(s.height()) + ")";
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF r = value.toRectF();
        return "Qt.rect(" + number(r.x()) + ", " + number(r.y()) + ", " + number(r.width()) + ", " +
               number(r.height()) + ")";
    }
    case QMetaType::QVariantMap: {
        // The parentheses make this an object: a binding that starts with a bare brace is parsed
        // as a block of statements.
        std::string out = "({";
        const QVariantMap map = value.toMap();
        for (auto at = map.begin(); at != map.end(); ++at)
            out += (at == map.begin() ? "" : ", ") + quoted(at.key()) + ": " + literal(at.value());
        return out + "})";
    }
    default:
        break;
    }
    // A value type with properties of its own becomes an object keyed by their names, each value
    // going through literal again, so gadgets may nest.
    if (type.flags() & QMetaType::IsGadget) {
        const QMetaObject* gadget = type.metaObject();
        std::string out = "({";
        for (int i = 0; i < gadget->propertyCount(); ++i) {
            const QMetaProperty property = gadget->property(i);
            out += (i ? ", " : "") + quoted(QString::fromLatin1(property.name())) + ": " +
                   literal(property.readOnGadget(value.constData()));
        }
        return out + "})";
    }
    // Takes in the sequences without a case above, such as QStringList. What converts to no list
    // either, an enum for one, ends as "undefined", which the "var" from propertyType can hold.
    if (value.canConvert<QVariantList>()) {
        std::string out = "[";
        const QVariantList items = value.toList();
        for (qsizetype i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + literal(items[i]);
        return out + "]";
    }
    return "undefined";
}

// A type given a name here needs a matching case in literal. QML's int is 32 bits and signed, so
// the unsigned and 64-bit integers are declared real.
std::string propertyType(QMetaType type) {
    switch (type.id()) {
    case QMetaType::Bool:
        return "bool";
    case QMetaType::Int:
        return "int";
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return "real";
    case QMetaType::QString:
        return "string";
    case QMetaType::QUrl:
        return "url";
    case QMetaType::QColor:
        return "color";
    case QMetaType::QPointF:
    case QMetaType::QPoint:
        return "point";
    case QMetaType::QSizeF:
    case QMetaType::QSize:
        return "size";
    case QMetaType::QRectF:
    case QMetaType::QRect:
        return "rect";
    default:
        return "var";
    }
}

// The nearest of Qt's own classes the type derives from (whose members the stand-in's base has or, for a
// painted item's, the views never use), and the QML type the stand-in is.
struct Base {
    // Its property and method counts are the indexes at which the type's own members start.
    const QMetaObject* qt = nullptr;
    std::string element;
};

// Walks up from the superclass, keeping the first Qt class met but going on to QQuickItem or
// QObject for the element: a child of QQuickPaintedItem gets that class as qt and "Item" as
// element. A class counts as Qt's when its name starts with Q and has no namespace, so an
// intermediate class of our own named that way would have its members left out.
Base base(const QMetaObject* type) {
    Base found;
    for (const QMetaObject* at = type->superClass(); at; at = at->superClass()) {
        const std::string name = at->className();
        if (!found.qt && name.find("::") == std::string::npos && name.starts_with('Q'))
            found.qt = at;
        if (name == "QQuickItem" || name == "QObject") {
            found.element = name == "QObject" ? "QtObject" : "Item";
            return found;
        }
    }
    throw std::runtime_error(std::string("panel: no stand-in base for ") + type->className());
}

// The lookup covers superclasses too, so an inherited entry counts. An absent one gives an empty
// string.
std::string classInfo(const QMetaObject* type, const char* name) {
    const int index = type->indexOfClassInfo(name);
    return index < 0 ? std::string() : type->classInfo(index).value();
}

// The type's QML name: its element name, or its class name without the namespace for "auto".
std::string elementName(const QMetaObject* type) {
    std::string name = classInfo(type, "QML.Element");
    if (name.empty())
        throw std::runtime_error(std::string("panel: ") + type->className() + " is not a QML element");
    if (name == "auto") {
        name = type->className();
        if (const auto colons = name.rfind("::"); colons != std::string::npos)
            name.erase(0, colons + 2);
    }
    return name;
}

std::string standIn(const ModuleType& type, bool singleton) {
    const QMetaObject* meta = type.metaObject;
    const auto [qtBase, qmlBase] = base(meta);
    const std::unique_ptr<QObject> object = type.make();

    std::string out = singleton ? "pragma Singleton\n" : "";
    out += "import QtQuick\n\n" + qmlBase + " {\n";
    // QML declares a "Changed" signal for each property by itself, and declaring it again is an
    // error. Property names therefore go in first, so that the signals below can be checked
    // against them.
    std::set<std::string> names;
    // Meta-object indexes run from the root class down, so starting at Qt's count skips Qt's
    // members and keeps those of classes in between.
    for (int i = qtBase->propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        names.insert(std::string(property.name()) + "Changed");
        out += "    property " + propertyType(property.metaType()) + " " + property.name() + ": " +
               literal(property.read(object.get())) + "\n";
    }
    // Overloads are one function in JavaScript: the one with the most arguments stands for them.
    std::map<std::string, QMetaMethod> functions;
    for (int i = qtBase->methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const std::string name = method.name().toStdString();
        if (method.methodType() == QMetaMethod::Signal) {
            if (!names.insert(name).second)
                continue;
            out += "    signal " + name + "(";
            for (int p = 0; p < method.parameterCount(); ++p)
                out += (p ? ", var a" : "var a") + std::to_string(p);
            out += ")\n";
        } else if (method.access() == QMetaMethod::Public && method.methodType() != QMetaMethod::Constructor) {
            // A default argument also shows up as an overload: f(int, int = 0) is listed with two
            // parameters and with one, and the two-parameter form is kept. JavaScript lets callers
            // pass fewer.
            auto [at, added] = functions.emplace(name, method);
            if (!added && method.parameterCount() > at->second.parameterCount())
                at->second = method;
        }
    }
    for (const auto& [name, method] : functions) {
        // The given text starts at the parameter list, so it follows the name directly. A body
        // whose name matches no public method of the type is never used.
        if (const auto given = type.functions.find(name); given != type.functions.end()) {
            out += "    function " + name + given->second + "\n";
            continue;
        }
        out += "    function " + name + "(";
        for (int p = 0; p < method.parameterCount(); ++p)
            out += (p ? ", a" : "a") + std::to_string(p);
        out += ") {";
        const QMetaType result = method.returnMetaType();
        // QVariant(result) holds a default-constructed value, so a bool function answers false and
        // a QString one "".
        if (result.id() != QMetaType::Void)
            out += " return " + literal(QVariant(result)) + " ";
        out += "}\n";
    }
    return out + "}\n";
}

} // namespace

void writeReferenceModule(const fs::path& folder, const fs::path& views, const std::vector<ModuleType>& types) {
    const fs::path module = folder / "Corvanel";
    fs::create_directories(module);
    // The link must not exist yet, or this throws, so each run needs a new folder. A relative
    // `views` would be resolved from the module's folder, not from the working directory.
    fs::create_directory_symlink(views, module / "Views");
    std::ofstream qmldir(module / "qmldir");
    qmldir << "module Corvanel\n";
    for (const ModuleType& type : types) {
        const std::string name = elementName(type.metaObject);
        const bool singleton = classInfo(type.metaObject, "QML.Singleton") == "true";
        std::ofstream(module / (name + ".qml")) << standIn(type, singleton);
        qmldir << (singleton ? "singleton " : "") << name << " 1.0 " << name << ".qml\n";
    }
    for (const auto& entry : fs::recursive_directory_iterator(views))
        if (entry.is_regular_file() && entry.path().extension() == ".qml")
            qmldir << entry.path().stem().string() << " 1.0 Views/" << entry.path().lexically_relative(views).string()
                   << "\n";
}

} // namespace bench
