#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

// Every control keeps its numeric identifier in this property: language files and the
// layout file address controls by it.
inline constexpr char kControlIdProperty[] = "controlId";

// The control's identifier, or nothing when it has none.
inline std::optional<int> ControlIdOf(const QObject* object) {
    bool ok = false;
    const int id = object ? object->property(kControlIdProperty).toInt(&ok) : 0;
    return ok ? std::optional<int>(id) : std::nullopt;
}

inline void SetControlId(QObject* object, int id) {
    object->setProperty(kControlIdProperty, id);
}
