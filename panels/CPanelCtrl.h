#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

// Stacks the option panels in the area right of the task list: every panel fills the whole
// area and only the panels marked visible are shown. The panels are its children, so it
// deletes them when it goes.
class CPanelCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPanelCtrl(QWidget* parent = nullptr);
    ~CPanelCtrl() override;

    // Appends a visible entry and lays out; the new index, or -1 (null panel, no memory).
    int AddPanel(QWidget* panel);
    // Shows exactly the given panel; 1, or -1 for a null panel.
    int ShowPanel(QWidget* panel);
    // Shows the panel after the given one, the first after the last; 1, or -1 for a null
    // panel. A panel that is not here leaves all panels hidden.
    int ShowNextPanel(QWidget* panel);
    // Shows only the panel at the index; false (and all hidden) when there is none.
    bool ShowPanelAt(int index);
    void RecalcLayout();

    int PanelCount() const { return static_cast<int>(m_arrPanels.size()); }
    QWidget* PanelAt(int index) const;
    bool IsPanelVisible(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct PanelEntry {
        // Guarded: a panel deleted by someone else is skipped, not touched.
        QPointer<QWidget> pPanel;
        bool bVisible;
    };
    std::vector<PanelEntry> m_arrPanels;
};
