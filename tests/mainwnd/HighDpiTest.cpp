/*
 * Runs each case of kHighDpiCases in a child process, the probe built at HIGHDPI_PROBE_PATH,
 * because Qt reads its scaling settings only once, at start-up. The parent clears every scaling
 * variable it inherited, sets the case's own and names the case through kHighDpiCaseVariable. It
 * passes only if the probe exits normally with code 0, and it shows the probe's merged output when
 * it fails.
 */
#include "tests/common/TableCase.h"
#include "tests/mainwnd/HighDpiCases.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

class HighDpiTest : public ::testing::TestWithParam<HighDpiCase> {};

TEST_P(HighDpiTest, WindowsFollowTheDesktopsResolution) {
    const HighDpiCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the case decides how Qt scales.
    for (const char* name :
         {"QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
          "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"}) {
        env.remove(name);
    }
    // The offscreen platform lets the windows come up without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (c.fontDpi) {
        env.insert("QT_FONT_DPI", c.fontDpi);
    }
    if (!c.qtScaling) {
        env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    env.insert(kHighDpiCaseVariable, c.name);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(HIGHDPI_PROBE_PATH), {});
    ASSERT_TRUE(probe.waitForStarted(10000));
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the windows did not come up";
    const std::string output = probe.readAll().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(probe.exitCode(), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Desktops, HighDpiTest, ::testing::ValuesIn(kHighDpiCases), CaseName());

} // namespace
