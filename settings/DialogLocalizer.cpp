/*
 * Applies one language section's texts to a window: reads the current language file, sets the
 * caption, then matches each direct child widget by its control number.
 */
#include "settings/DialogLocalizer.h"

#include "settings/ControlIdProperty.h"
#include "settings/IniFile.h"
#include "settings/LanguageManager.h"

#include <QMetaProperty>
#include <QWidget>

bool SetControlText(QWidget* control, const QString& text) {
    const QMetaObject* meta = control->metaObject();
    // Stops at the first writable property of the two, so a widget with both gets only "text"; the
    // result is setProperty's own.
    for (const char* name : {"text", "title"}) {
        const int index = meta->indexOfProperty(name);
        if (index >= 0 && meta->property(index).isWritable()) {
            return control->setProperty(name, text);
        }
    }
    return false;
}

void LocalizeDialog(QWidget* window, const QString& section) {
    if (!window) {
        return;
    }
    // The language file is read afresh on every call.
    const IniDocument doc = LoadIniFile(CurrentLanguageFile());
    const QString caption = doc.Value(section, section);
    if (!caption.isEmpty()) {
        window->setWindowTitle(caption);
    }
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // ControlIdOf accepts null, so a child that is not a widget is filtered out in the test
        // below.
        const std::optional<int> id = ControlIdOf(control);
        if (!control || !id) {
            continue;
        }
        const QString text = EscapedTextValue(doc, section, QString::number(*id));
        if (!text.isEmpty()) {
            SetControlText(control, UnescapeText(text));
        }
    }
}
