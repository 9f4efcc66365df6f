/*
 * Builds the batch strip and its summary text. BatchSummaryLine joins the done count, the failures
 * when there are any, and the time left while a batch runs. Show pushes one summary into the bar,
 * the label and the retry button. Line and RetryOffered read back what was last shown.
 */
#include "mainwnd/BatchStrip.h"

#include "settings/LanguageManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

// The bar counts in thousandths: a fraction of 0.4567 gives lround(456.7) = 457.
constexpr int kBarRange = 1000;

QString Lang(const char* key) {
    return GetLangString(QLatin1String(key));
}

// Below a minute, one fixed text. Otherwise minutes round up: 61 s gives 2 minutes, and 3700 s
// gives 62 minutes, shown as 1 hour 2 minutes.
QString TimeLeftText(double seconds) {
    if (seconds < 60) {
        return Lang("strBatchLeftUnderMinute");
    }
    const int minutes = static_cast<int>(std::ceil(seconds / 60));
    if (minutes < 60) {
        return Lang("strBatchLeftMinutes").arg(minutes);
    }
    return Lang("strBatchLeftHours").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

QString BatchSummaryLine(const BatchProgress::Summary& summary) {
    QStringList parts{Lang("strBatchDone").arg(summary.completed).arg(summary.total)};
    if (summary.failed > 0) {
        parts << Lang("strBatchFailed").arg(summary.failed);
    }
    // The estimate is optional; the line leaves it out until there is one.
    if (summary.running && summary.secondsLeft) {
        parts << TimeLeftText(*summary.secondsLeft);
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

BatchStrip::BatchStrip(QWidget* parent)
    : QWidget(parent), m_bar(new QProgressBar(this)), m_line(new QLabel(this)),
      m_retry(new QPushButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar->setRange(0, kBarRange);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(160);
    layout->addWidget(m_bar);
    layout->addWidget(m_line, 1);
    layout->addWidget(m_retry);
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, &BatchStrip::RetryFailed);
    hide();
}

void BatchStrip::Show(const BatchProgress::Summary& summary) {
    m_bar->setValue(static_cast<int>(std::lround(summary.fraction * kBarRange)));
    m_line->setText(BatchSummaryLine(summary));
    // The text is set on each Show, so it takes the language current at that moment.
    m_retry->setText(Lang("strRetryFailed"));
    // Offered only once the batch has ended with failures.
    m_retry->setVisible(!summary.running && summary.failed > 0);
    show();
}

QString BatchStrip::Line() const {
    return m_line->text();
}

bool BatchStrip::RetryOffered() const {
    // isHidden rather than isVisible, so the answer does not depend on whether the strip or the
    // window is shown.
    return !m_retry->isHidden();
}
