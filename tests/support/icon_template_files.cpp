/*
 * Makes fonts and zip archives by running Python and zip as child processes, and measures how much
 * of a drawn glyph is opaque. A font request goes to the script as one JSON document on standard
 * input, and the script saves the font itself.
 */
#include "support/icon_template_files.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "core/json.h"
#include "support/python_probe.h"

namespace tolvex::test {

namespace {

// The em is 1000 units: a solid glyph spans it all, a thin one only 460 to 540, 8 % of the width.
// Glyph gN belongs to the Nth code point, counted from 0. The .notdef glyph has no outline, so a
// code point the font lacks does not show up as a box.
const char* const kFontScript = R"PY(
import json, sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
spec = json.load(sys.stdin)
names = [".notdef"] + ["g%d" % i for i in range(len(spec["codePoints"]))]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({cp: "g%d" % i for i, cp in enumerate(spec["codePoints"])})
def box(x0, x1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, 0)); pen.lineTo((x0, 1000)); pen.lineTo((x1, 1000)); pen.lineTo((x1, 0)); pen.closePath()
    return pen.glyph()
glyphs = {".notdef": TTGlyphPen(None).glyph()}
for n in names[1:]:
    glyphs[n] = box(0, 1000) if spec["solid"] else box(460, 540)
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (1000, 0) for n in names})
fb.setupHorizontalHeader(ascent=1000, descent=0)
fb.setupNameTable({"familyName": spec["family"], "styleName": "Regular"})
fb.setupOS2(sTypoAscender=1000, sTypoDescender=0, usWinAscent=1000, usWinDescent=0)
fb.setupPost()
fb.save(spec["path"])
)PY";

// The search for a Python that has the module runs once, on the first call; its result, also a
// failed one, is kept for the rest of the process.
std::optional<std::string>& fontPython() {
    static std::optional<std::string> python = pythonWithModules({"fontTools.fontBuilder"});
    return python;
}

}  // namespace

std::string iconTemplateToolsMissing() {
    if (!fontPython()) return "python3-fonttools is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) return "Info-ZIP's zip is not installed";
    return {};
}

std::string makeIconFont(const std::string& path, const std::string& family, const std::vector<char32_t>& codePoints,
                         bool solid) {
    if (!fontPython()) return "python3-fonttools is not installed";
    Json points = Json::array();
    for (char32_t cp : codePoints) points.push_back(static_cast<std::uint32_t>(cp));
    const Json spec = {{"path", path}, {"family", family}, {"codePoints", points}, {"solid", solid}};
    const PythonRun run = runPython(*fontPython(), kFontScript, spec.dump());
    if (run.exitCode != 0) return "fontTools failed: " + run.err;
    return {};
}

// Counts pixels with alpha above 128, so faint antialiased edges are left out. Of the 48 × 48 =
// 2304 pixels, 1152 inked ones give 0.5; an empty drawing gives 0.
double glyphInk(const Glyph& glyph) {
    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter p(&img);
        paintGlyph(p, QRectF(0, 0, 48, 48), glyph, Qt::black);
    }
    int inked = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
    return inked / double(img.width() * img.height());
}

std::string makeZip(const std::string& folder, const std::vector<std::string>& entries, const std::string& zipPath) {
    // Given an existing archive, zip updates it, so entries from an earlier run would stay in it.
    QFile::remove(QString::fromStdString(zipPath));
    // -X leaves out extra file attributes such as the owner's ids.
    QStringList args{QStringLiteral("-q"), QStringLiteral("-X"), QString::fromStdString(zipPath)};
    for (const auto& e : entries) args << QString::fromStdString(e);
    QProcess zip;
    // Entries are looked up from this folder, which keeps its path out of the stored names. zip
    // would resolve a relative zipPath from here too, unlike the removal above, so pass an
    // absolute one.
    zip.setWorkingDirectory(QString::fromStdString(folder));
    zip.start(QStringLiteral("zip"), args);
    // The exit code means something only after a normal exit, so a timeout and a crash are tested
    // first.
    if (!zip.waitForFinished(30000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        return "zip failed: " + zip.readAllStandardError().toStdString();
    return {};
}

}  // namespace tolvex::test
