// Painting a 3840 x 2160 grab into the default 520 x 390 preview.
//   Paint*: the window's own paint (scaling cached per picture and size); a new picture is
//           first painted from samples, the exact copy follows (PaintNewPictureThenExact).
//   KeyboardZoneStep: one arrow key moving the marked zone (a paint from the cached copy).
//   Qt*:    peers, Qt drawing the same picture straight into the same rectangle.
#include "app/MainWindow.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "platform/ImageView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace {

using estampor::Bitmap24;

// Screen-like content: flat areas, thin lines and text-sized noise.
std::shared_ptr<Bitmap24> ScreenLike(int w, int h) {
    auto picture = std::make_shared<Bitmap24>(w, h);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < w; ++x) {
            const bool line = (x % 97) == 0 || (y % 61) == 0;
            const bool text = ((x / 300) + (y / 200)) % 3 == 0 && (random() & 3) == 0;
            const std::uint8_t v = line || text ? 20 : static_cast<std::uint8_t>(200 + (x * 7 + y) % 40);
            row[3 * x] = v;
            row[3 * x + 1] = static_cast<std::uint8_t>(v ^ (y & 0x1F));
            row[3 * x + 2] = static_cast<std::uint8_t>(v ^ (x & 0x1F));
        }
    }
    return picture;
}

struct Fixture {
    estampor::AppState state;
    std::unique_ptr<estampor::MainWindow> window;
    Fixture() {
        state.Image.Replace(ScreenLike(3840, 2160), estampor::ReferenceSize{3840, 2160});
        window = std::make_unique<estampor::MainWindow>(state, estampor::platform::SystemServices());
        window->resize(520, 455); // preview 520 x 390, as on a 1024 x 768 desktop
        window->PlaceToolbarAndPreview();
    }
};

Fixture& Shared() {
    // The window needs an application object; offscreen unless the caller chose a platform.
    static int argc = 1;
    static char name[] = "preview_bench";
    static char* argv[] = {name, nullptr};
    static const bool platformChosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return true;
    }();
    static QApplication application(argc, argv);
    (void)platformChosen;
    static Fixture fixture;
    return fixture;
}

// A new picture each time (a grab or an edit): the first paint, from samples.
void PaintNewPicture(benchmark::State& s) {
    Fixture& f = Shared();
    for (auto _ : s) {
        f.window->RepaintPreview();
        benchmark::DoNotOptimize(f.window->Preview()->Canvas().constBits());
    }
}

// The same, then the exact copy that follows the first paint: the whole work of a new picture.
void PaintNewPictureThenExact(benchmark::State& s) {
    Fixture& f = Shared();
    f.window->show();
    for (auto _ : s) {
        f.window->RepaintPreview();
        f.window->Preview()->RefineNow();
        benchmark::DoNotOptimize(f.window->Preview()->Canvas().constBits());
    }
    if (f.window->Preview()->ShowsSampledCopy()) {
        s.SkipWithError("the exact copy was not made");
    }
    f.window->hide();
}

// The same picture painted again (an uncovered window, a press that starts a mark).
void PaintSamePicture(benchmark::State& s) {
    Fixture& f = Shared();
    f.window->RepaintPreview();
    for (auto _ : s) {
        f.window->Preview()->RenderCanvas();
        benchmark::DoNotOptimize(f.window->Preview()->Canvas().constBits());
    }
}

// One arrow key on the focused preview: the zone moves a pixel and the preview is painted
// again from its cached copy, the outline on top.
void KeyboardZoneStep(benchmark::State& s) {
    Fixture& f = Shared();
    f.window->RepaintPreview();
    f.window->Preview()->RefineNow();
    f.window->Preview()->MoveMark(0, 0); // marks the middle of the picture
    int direction = 1;
    for (auto _ : s) {
        f.window->Preview()->MoveMark(direction, 0);
        direction = -direction;
        benchmark::DoNotOptimize(f.window->Preview()->Canvas().constBits());
    }
    if (!f.window->Preview()->MarkReady) {
        s.SkipWithError("no zone marked");
    }
}

// A resize drag: every step changes the preview's size (with the exact copy that follows a
// sampled paint).
void PaintWhileResizing(benchmark::State& s) {
    Fixture& f = Shared();
    f.window->show();
    int step = 0;
    for (auto _ : s) {
        const int w = 520 + (step++ % 40);
        f.window->resize(w, 65 + w * 3 / 4);
        f.window->PlaceToolbarAndPreview();
        f.window->Preview()->RenderCanvas();
        f.window->Preview()->RefineNow();
        benchmark::DoNotOptimize(f.window->Preview()->Canvas().constBits());
    }
    f.window->resize(520, 455);
    f.window->PlaceToolbarAndPreview();
    f.window->hide();
}

QImage View(const Bitmap24& b) {
    return estampor::platform::ImageView(b);
}

void QtDrawSmooth(benchmark::State& s) {
    Fixture& f = Shared();
    const QImage view = View(*f.state.Image.CapturedImage());
    QImage canvas(520, 390, QImage::Format_RGB32);
    for (auto _ : s) {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 49, 520, 292), view);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void QtDrawDroppingPixels(benchmark::State& s) {
    Fixture& f = Shared();
    const QImage view = View(*f.state.Image.CapturedImage());
    QImage canvas(520, 390, QImage::Format_RGB32);
    for (auto _ : s) {
        QPainter p(&canvas);
        p.drawImage(QRect(0, 49, 520, 292), view);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void QtScaledSmooth(benchmark::State& s) {
    Fixture& f = Shared();
    const QImage view = View(*f.state.Image.CapturedImage());
    for (auto _ : s) {
        QImage scaled = view.scaled(520, 292, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

void ScalePictureOnly(benchmark::State& s) {
    Fixture& f = Shared();
    for (auto _ : s) {
        QImage scaled = estampor::ScalePicture(*f.state.Image.CapturedImage(), QSize(520, 292));
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

} // namespace

BENCHMARK(PaintNewPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintNewPictureThenExact)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintSamePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintWhileResizing)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyboardZoneStep)->Unit(benchmark::kMillisecond);
BENCHMARK(ScalePictureOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(QtScaledSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(QtDrawSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(QtDrawDroppingPixels)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
