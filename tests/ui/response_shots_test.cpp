// The body view's modes drawn in both themes: a JSON body (with the value band), an image, an
// event stream, the live stream and an HTML preview. With TOLVEX_SHOTS_DIR set the pictures are
// written there as PNG for a person to look at; without it they are only checked for ink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "support/tab_fixtures.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/response/body_media.h"
#include "ui/response/body_view.h"
#include "ui/response/body_toolbar.h"
#include "ui/response/code_find.h"
#include "ui/response/code_view.h"
#include "ui/response/sse_views.h"
#include "ui/theme/fonts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"

using namespace tolvex;

namespace {

// The content type is what steers BodyView in the test below: JSON, image, event stream, HTML,
// plain text and zip all come through here. The status stays 200 throughout, so the mode depends
// on the type and body alone.
std::shared_ptr<const HttpResult> shotResultOf(std::string body, std::string contentType) {
    auto r = std::make_shared<HttpResult>();
    r->statusCode = 200;
    r->headers.emplace_back("Content-Type", std::move(contentType));
    r->bodyText = std::move(body);  // the bytes are the text
    r->finalUrl = "https://api.example.test/v1/page";
    return r;
}

// Looks at every second pixel in both directions, so a 900 × 560 picture gives 450 × 280 = 126000
// samples. A limit of 2000 therefore asks for about 1.6 percent that differs from the background.
// The comparison is exact, so the soft edges of letters count too.
int shotInkPixels(const QImage& img, const QColor& background) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (img.pixelColor(x, y) != background) ++n;
    return n;
}

// Paints the widget on the theme's surface, as the response panel does.
QImage shot(QWidget& w, const QString& name) {
    w.resize(900, 560);
    w.show();
    test::pumpEvents(5);
    QImage img(w.size(), QImage::Format_ARGB32);
    // Only the children are rendered below, without the window background, so the surface colour
    // has to be painted first. It is also the colour the ink count compares against.
    img.fill(ThemeController::instance().current().vx.surface);
    {
        // The inner block ends the painter before the image is saved or returned.
        QPainter p(&img);
        w.render(&p, {}, {}, QWidget::DrawChildren);
    }
    const QString dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        img.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return img;
}

QByteArray samplePng() {
    QImage img(320, 200, QImage::Format_ARGB32);
    // The area around the ellipse stays transparent, so the image view also has to cope with an
    // alpha channel.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 320, 200);
    g.setColorAt(0, QColor(0xF5, 0x49, 0x00));
    g.setColorAt(1, QColor(0x3B, 0x82, 0xF6));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(40, 20, 240, 160));
    // Painting has to end before the image is encoded; the painter would otherwise stay active on
    // it until the function returns.
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

}  // namespace

TEST(ResponseShots, EveryModeInBothThemes) {
    installAppFonts();
    L10nScope::install(lookupL10n("en"));
    AppConfig::resetForTests();
    const std::string json =
        R"({"data":{"items":[{"id":"ord_1842","status":"paid","total":129.9,"lines":[{"sku":"A-1","qty":2},{"sku":"B-7","qty":1}],"customer":{"name":"Ana Ruiz","vip":true}},{"id":"ord_1843","status":"pending","total":18,"lines":[],"customer":null}]},"page":{"next":"/v1/orders?page=2","size":2}})";
    const std::string events =
        "event: message\nid: 1\ndata: {\"delta\":\"Hel\"}\n\nevent: message\nid: 2\ndata: {\"delta\":\"lo\"}\n\n"
        "event: usage\ndata: {\"tokens\":12}\n\ndata: [DONE]\n\n";
    const std::string html =
        "<html><body><h1>Orders</h1><p>Two orders <b>found</b>, see <a href='/next'>next page</a>.</p>"
        "<ul><li>ord_1842 — paid</li><li>ord_1843 — pending</li></ul><form><input name=q><button>Go</button></form>"
        "<img src='/logo.png'></body></html>";
    for (const char* mode : {"light", "dark"}) {
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        // Read after apply(), so each pass compares with the background of its own theme.
        const QColor bg = ThemeController::instance().current().vx.surface;
        const QString m = QLatin1String(mode);

        BodyView jsonView(shotResultOf(json, "application/json"));
        jsonView.resize(900, 560);
        jsonView.show();
        test::pumpEvents(5);
        jsonView.setModifierHeld(true);
        const auto rendered = jsonView.codeView()->renderedLines();
        // The fifth line is used as the pointer's target just below, so there must be enough
        // lines. The view was shown and events pumped beforehand because the line positions exist
        // only after layout.
        ASSERT_GT(rendered.size(), 6u);
        jsonView.pointerMovedTo({80, rendered[4].top + 2});
        EXPECT_GT(shotInkPixels(shot(jsonView, QStringLiteral("json_%1").arg(m)), bg), 2000) << mode;
        jsonView.setModifierHeld(false);
        // The filter narrows the body to the first order's customer, an object with two fields,
        // and the search for "a" then adds its highlights. Far fewer lines remain, hence the lower
        // limit of 1000.
        jsonView.filterBox()->field()->setText(QStringLiteral("data.items[0].customer"));
        jsonView.submitFilter(jsonView.filterBox()->field()->text());
        jsonView.openFind();
        jsonView.findPanel()->input()->setText(QStringLiteral("a"));
        EXPECT_GT(shotInkPixels(shot(jsonView, QStringLiteral("json_filter_find_%1").arg(m)), bg), 1000) << mode;

        BodyView image(shotResultOf(samplePng().toStdString(), "image/png"));
        image.resize(900, 560);
        image.show();
        // The image is decoded in the background, so a picture taken earlier could show an empty
        // page.
        ASSERT_TRUE(test::waitUntil([&] { return !image.imageBody()->decoding(); }));
        EXPECT_GT(shotInkPixels(shot(image, QStringLiteral("image_%1").arg(m)), bg), 2000) << mode;

        BodyView sse(shotResultOf(events, "text/event-stream"));
        EXPECT_GT(shotInkPixels(shot(sse, QStringLiteral("events_%1").arg(m)), bg), 2000) << mode;

        test::FakeLookup lookup;
        auto tab = lookup.requestTab("stream");
        // Dropping the last 20 characters removes the closing [DONE] event and the end of the
        // usage event, so the stream breaks off after {"tokens" as a real one might. The text
        // arrives before the view is built, so the view must also pick up what is already there.
        tab->addLiveChunk(events.substr(0, events.size() - 20));
        LiveSseView live(*tab, [] {});
        EXPECT_GT(shotInkPixels(shot(live, QStringLiteral("live_%1").arg(m)), bg), 2000) << mode;

        // The setting is shared by the process, so it is turned on before the view is built and
        // off again afterwards; the dark pass then starts like the light one.
        AppConfig::setRespHtmlPreview(true);
        BodyView preview(shotResultOf(html, "text/html"));
        EXPECT_GT(shotInkPixels(shot(preview, QStringLiteral("html_preview_%1").arg(m)), bg), 2000) << mode;
        AppConfig::setRespHtmlPreview(false);

        const std::string big(9 * 1024 * 1024, 'x');
        BodyView notice(shotResultOf(big, "text/plain"));
        EXPECT_GT(shotInkPixels(shot(notice, QStringLiteral("large_notice_%1").arg(m)), bg), 500) << mode;

        // The length is given because the text contains zero bytes; without it the string would
        // end after the first four characters.
        BodyView binary(shotResultOf(std::string("PK\x03\x04\x00\x00", 6), "application/zip"));
        EXPECT_GT(shotInkPixels(shot(binary, QStringLiteral("binary_%1").arg(m)), bg), 500) << mode;
    }
}
