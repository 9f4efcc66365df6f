#pragma once

#include <QEvent>

// A user change in an option panel, posted to the main window, which copies the named field
// into the selected tasks.
class OptionChangedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(0x83E8);

    explicit OptionChangedEvent(int field) : QEvent(kType), m_nField(field) {}

    // The OptionField number of the changed setting.
    int Field() const { return m_nField; }

private:
    int m_nField;
};
