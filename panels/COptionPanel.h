#pragma once

#include "res/DialogForm.h"

#include <QPointer>
#include <QWidget>
#include <map>

class CNextButton;
class CPanelCtrl;
class QLabel;

// What the General and Advanced panels share: their controls built from a form, the frame
// they paint, "More>>" flipping to the next panel of the container, Enter and Escape kept
// from the window, and the change reports to the main window.
class COptionPanel : public QWidget {
    Q_OBJECT
public:
    // Builds the controls of form `formId` as this panel's children.
    COptionPanel(int formId, QWidget* parent);
    ~COptionPanel() override;

    // The control with the numeric identifier, null when the form has none.
    QWidget* Control(int id) const;
    template <typename T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

    // Where changes are posted; by default the panel's top-level window.
    void SetNotifyTarget(QObject* target) { m_pNotifyTarget = target; }
    QObject* NotifyTarget() const;

    CNextButton* MoreButton() const { return m_pMoreButton; }

    // Off while the panel sets its own controls, so only the user's changes are reported.
    bool m_bNotify = true;

protected:
    // Posts the OptionField number to the main window when m_bNotify is on.
    void PostOptionChanged(int field);
    // A hidden message in red, wrapped within the rectangle (dialog units): what the panel
    // says about a setting it cannot take, shown only while there is something to say, so
    // that the form's own look is unchanged otherwise.
    QLabel* AddNote(const QRect& dlu);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnMore();

    std::map<int, QWidget*> m_mapControls;
    CNextButton* m_pMoreButton = nullptr;
    QPointer<QObject> m_pNotifyTarget;
};
