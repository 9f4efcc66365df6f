#pragma once

#include <QDialog>
#include <QPixmap>
#include <map>

class CLinkButton;

// The About box: product name and version, the rights notice and a link to the home page over
// a painted gradient with the program's icon.
class CMyAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyAboutDlg(QWidget* owner = nullptr);
    ~CMyAboutDlg() override;

    QWidget* Control(int id) const;
    CLinkButton* Link() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::map<int, QWidget*> m_mapControls;
    QPixmap m_hIcon;
};

// The About box's background: a white-to-grey gradient, a 25-pixel band at the left from black
// to the same grey, and the icon near the top right.
void DrawAboutBackground(QPainter& painter, const QRect& client, const QPixmap& icon);
