/*
 * Builds a panel's controls from its form and keeps them by identifier for ControlAs, then
 * provides what the panels share: hidden red notes, change reports, the More button flipping to
 * the next panel, the framed background and the swallowed dialog-end keys. Every report passes
 * through PostOptionChanged, which drops it while m_bNotify is off and otherwise posts it for
 * later handling by the notify target.
 */
#include "panels/COptionPanel.h"

#include "controls/MemDC.h"
#include "controls/NextButton.h"
#include "panels/CPanelCtrl.h"
#include "panels/DialogEndKeys.h"
#include "panels/FormBuilder.h"
#include "panels/OptionChangedEvent.h"
#include "panels/PanelFrame.h"
#include "res/ControlIds.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

COptionPanel::COptionPanel(int formId, QWidget* parent) : QWidget(parent) {
    // Without a matching form the panel keeps its default size and has no controls, so every
    // ControlAs returns null and m_pMoreButton stays null.
    if (const DialogForm* form = FindDialogForm(formId)) {
        resize(DluToPixels(form->sizeDlu));
        m_mapControls = BuildDialogForm(*form, this);
    }
    m_pMoreButton = ControlAs<CNextButton>(Ids::kMoreButton);
    if (m_pMoreButton) {
        connect(m_pMoreButton, &QAbstractButton::clicked, this, &COptionPanel::OnMore);
    }
}

COptionPanel::~COptionPanel() = default;

QLabel* COptionPanel::AddNote(const QRect& dlu) {
    // The label is a child of the panel, so the panel deletes it; it stays hidden until the caller
    // shows it.
    auto* note = new QLabel(this);
    note->setGeometry(DluToPixels(dlu));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, QColor(176, 0, 0));
    note->setPalette(palette);
    note->hide();
    return note;
}

QWidget* COptionPanel::Control(int id) const {
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

QObject* COptionPanel::NotifyTarget() const {
    if (m_pNotifyTarget) {
        return m_pNotifyTarget;
    }
    // A panel with no parent is its own window; it then has nowhere to report to, and reports are
    // dropped.
    QWidget* top = window();
    return top == this ? nullptr : top;
}

void COptionPanel::PostOptionChanged(int field) {
    if (!m_bNotify) {
        return;
    }
    if (QObject* target = NotifyTarget()) {
        // Posted rather than sent, so the target handles the change after the current signal
        // returns; postEvent takes ownership of the event.
        QCoreApplication::postEvent(target, new OptionChangedEvent(field));
    }
}

void COptionPanel::OnMore() {
    // Only a panel placed directly in a CPanelCtrl flips; anywhere else the button does nothing.
    if (auto* container = qobject_cast<CPanelCtrl*>(parentWidget())) {
        container->ShowNextPanel(this);
    }
}

void COptionPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painting goes to an off-screen buffer and is copied in one blit; if the buffer cannot be
    // made, nothing is painted.
    CMemDC memDC(painter, rect());
    if (memDC.IsNull()) {
        return;
    }
    DrawPanelFrame(memDC.GetDC(), rect());
    if (m_pMoreButton) {
        m_pMoreButton->CaptureBackground(&memDC);
    }
    memDC.BitBlt(painter);
}

void COptionPanel::keyPressEvent(QKeyEvent* event) {
    if (!SwallowDialogEndKey(event)) {
        QWidget::keyPressEvent(event);
    }
}
