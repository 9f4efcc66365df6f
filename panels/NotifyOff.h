#pragma once

// Turns a panel's m_bNotify off for the life of the guard and on again at its end, so the
// panel's own changes to its controls are not reported as the user's.
class NotifyOff {
public:
    explicit NotifyOff(bool& notify) : m_bNotify(notify) { m_bNotify = false; }
    ~NotifyOff() { m_bNotify = true; }
    NotifyOff(const NotifyOff&) = delete;
    NotifyOff& operator=(const NotifyOff&) = delete;

private:
    bool& m_bNotify;
};
