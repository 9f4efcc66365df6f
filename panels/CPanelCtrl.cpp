/*
 * Keeps an ordered list of guarded panel pointers, each with a visible flag. Every Show call
 * rewrites the flags, and RecalcLayout then sizes each visible panel to the whole client area and
 * hides the rest. Indices follow the order of AddPanel calls.
 */
#include "panels/CPanelCtrl.h"

#include "settings/SettingsFile.h"

#include <QMessageBox>
#include <new>

CPanelCtrl::CPanelCtrl(QWidget* parent) : QWidget(parent) {}

CPanelCtrl::~CPanelCtrl() = default;

int CPanelCtrl::AddPanel(QWidget* panel) {
    if (!panel) {
        return -1;
    }
    // A failed push_back leaves the list unchanged and is reported to the user instead of
    // propagating.
    try {
        m_arrPanels.push_back(PanelEntry{QPointer<QWidget>(panel), true});
    } catch (const std::bad_alloc&) {
        QMessageBox::critical(this, QString::fromUtf8(kProductTitle),
                              tr("Failed to add a new panel to the panel window.\n\n"
                                 "Out of memory."));
        return -1;
    }
    // Reparenting makes the container own the panel and delete it with itself.
    if (panel->parentWidget() != this) {
        panel->setParent(this);
    }
    RecalcLayout();
    return PanelCount() - 1;
}

int CPanelCtrl::ShowPanel(QWidget* panel) {
    if (!panel) {
        return -1;
    }
    for (PanelEntry& entry : m_arrPanels) {
        // The comparison uses the guarded pointer, so an entry whose panel was deleted never
        // matches and stays hidden.
        entry.bVisible = entry.pPanel == panel;
    }
    RecalcLayout();
    return 1;
}

int CPanelCtrl::ShowNextPanel(QWidget* panel) {
    if (!panel) {
        return -1;
    }
    const size_t count = m_arrPanels.size();
    // The new flags are gathered apart, so clearing the other entries cannot overwrite the
    // successor's flag, which may lie before the given panel after wrap-around. With three panels,
    // given index 2, only index (2+1)%3 = 0 becomes visible; with no panels the loops never run,
    // so there is no modulo by zero.
    std::vector<bool> visible(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (m_arrPanels[i].pPanel == panel) {
            visible[(i + 1) % count] = true;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        m_arrPanels[i].bVisible = visible[i];
    }
    RecalcLayout();
    return 1;
}

bool CPanelCtrl::ShowPanelAt(int index) {
    bool found = false;
    for (int i = 0; i < PanelCount(); ++i) {
        // An out-of-range index hides every panel and returns false.
        m_arrPanels[i].bVisible = i == index;
        found = found || i == index;
    }
    RecalcLayout();
    return found;
}

void CPanelCtrl::RecalcLayout() {
    const QRect client = rect();
    for (const PanelEntry& entry : m_arrPanels) {
        // Entries whose panel was deleted elsewhere are skipped but keep their place, so indices
        // stay stable.
        if (!entry.pPanel) {
            continue;
        }
        if (entry.bVisible) {
            entry.pPanel->setGeometry(client);
            entry.pPanel->show();
        } else {
            entry.pPanel->hide();
        }
    }
}

QWidget* CPanelCtrl::PanelAt(int index) const {
    return index >= 0 && index < PanelCount() ? m_arrPanels[index].pPanel : nullptr;
}

bool CPanelCtrl::IsPanelVisible(int index) const {
    return index >= 0 && index < PanelCount() && m_arrPanels[index].bVisible;
}

void CPanelCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Visible panels follow the container's new size.
    RecalcLayout();
}
