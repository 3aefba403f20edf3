// One print job's page: the layout and footer (pure computation), then the screen picture put
// on an A4 page at 1200 dpi (and 600 dpi) with the footer, written as the PDF that the CUPS
// engine hands to the scheduler; and the print preview of a 4K picture on A4 at 600 dpi, from
// its command to the painted sheet. The peer is Pillow putting the same picture on an A4 PDF page, timed in
// the same run (Debian's /usr/bin/python3 with python3-pil). A counter gives the PDF's size.
#include "app/MainWindow.h"
#include "app/PrintPreview.h"
#include "bench/support/ScreenPicture.h"
#include "image/Bitmap24.h"
#include "platform/PrintJob.h"
#include "print/FooterText.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using estampor::Bitmap24;

// A desktop-like picture: panels with gradients and rows of small dark marks like text.
Bitmap24 Screen(int width, int height) {
    return ::estampor::bench::ScreenPicture(width, height);
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("estampor-bench-") + std::to_string(getpid()) + name))
        .string();
}

void BM_ComputePrintLayout(benchmark::State& state) {
    estampor::PrintLayoutInput in;
    in.PageWidth = 9586;
    in.PageHeight = 13718;
    in.DpiX = in.DpiY = 1200;
    in.ImageWidth = 1920;
    in.ImageHeight = 1080;
    in.ReferenceWidth = 1920;
    in.ReferenceHeight = 1080;
    in.Mode = estampor::ScaleMode::CustomSize;
    in.Largeur = "12.5";
    in.Hauteur = "9";
    in.Unites = estampor::SizeUnit::Centimetres;
    in.LineHeight = 176;
    in.FooterIndent = 160;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(estampor::ComputePrintLayout(in));
    }
}
BENCHMARK(BM_ComputePrintLayout);

void BM_ComposeFooterText(benchmark::State& state) {
    const estampor::FooterChoices all{true, true, true, true, "Service"};
    estampor::LocalSession session = estampor::SystemSession();
    session.Now = [] { return std::time_t{1051779907}; };
    for (auto _ : state) {
        benchmark::DoNotOptimize(estampor::ComposeFooterText(all, session));
    }
}
BENCHMARK(BM_ComposeFooterText);

// The drawing half of the job on a PDF printer object: what QCupsPrintEngine does before the
// file goes to the scheduler.
void BM_JobPageToPdf(benchmark::State& state) {
    const auto picture = std::make_shared<const Bitmap24>(
        Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    const int dpi = state.range(2) > 0 ? static_cast<int>(state.range(2)) : 1200;
    const Bitmap24& image = *picture;
    const std::string out = TempPath("-job.pdf");
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(out));
        printer.setResolution(dpi);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setDocName(QStringLiteral("Impression Ecran"));
        estampor::PrintRequest request;
        request.Image = picture;
        request.Reference = {static_cast<double>(image.Width()), static_cast<double>(image.Height())};
        request.Mode = estampor::ScaleMode::FullPage;
        request.Landscape = false;
        request.FooterText = "09:05:07 01/05/2003 usager1 POSTE1 Service";
        // The program's own job, on a printer that writes a named file.
        estampor::platform::RunPrintJob(printer, request);
    }
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.Width() * image.Height() *
                            3);
    std::filesystem::remove(out);
}
BENCHMARK(BM_JobPageToPdf)
    ->Args({1920, 1080, 1200})
    ->Args({3840, 2160, 1200})
    ->Args({3840, 2160, 600}) // beside the preview below
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The print preview from its command to the painted sheet: the page asked of the printer (a
// file printer here, so that no print service is involved), the footer, the dialog, and one
// synchronous paint of the sheet with the picture by the job's own page painter.
void BM_PreviewCommandToPaintedSheet(benchmark::State& state) {
    estampor::AppState app;
    app.Image.Replace(
        std::make_shared<Bitmap24>(
            Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))),
        estampor::ReferenceSize{static_cast<double>(state.range(0)), static_cast<double>(state.range(1))});
    app.Settings.Imprime_Heure = true;
    app.Settings.Imprime_Date = true;
    app.Settings.Texte_a_Imprimer = QStringLiteral("Service");
    estampor::MainWindow window(app, estampor::platform::SystemServices());
    window.findChild<QToolButton*>(QStringLiteral("FullPageButton"))->setChecked(true);
    window.findChild<QToolButton*>(QStringLiteral("PortraitButton"))->setChecked(true);
    const std::string out = TempPath("-preview.pdf");
    QPrinter& printer = window.Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out));
    printer.setResolution(static_cast<int>(state.range(2)));
    printer.setPageSize(QPageSize(QPageSize::A4));
    window.show();
    for (auto _ : state) {
        window.PrintPreviewCommand();
        auto* preview = window.findChild<estampor::PrintPreviewDialog*>();
        if (preview == nullptr) {
            state.SkipWithError("no preview opened");
            break;
        }
        if (!preview->SheetView->isVisible()) {
            state.SkipWithError("the preview is not shown");
            break;
        }
        // The sheet painted as on the screen (into the window's backing store), synchronously.
        preview->SheetView->repaint();
        state.PauseTiming();
        state.counters["view_px"] = preview->SheetView->width() * preview->SheetView->height();
        delete preview;
        state.ResumeTiming();
    }
    std::filesystem::remove(out);
}
BENCHMARK(BM_PreviewCommandToPaintedSheet)
    ->Args({3840, 2160, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: Pillow puts the same picture on an A4 PDF page at the same resolution. Debian's
// ImageMagick policy forbids writing PDF, so Pillow stands in. Pillow runs its own loop (one
// interpreter start for all rounds) and reports the mean time of one save.
void BM_PeerPillowPdf(benchmark::State& state) {
    const Bitmap24 image = Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string ppm = TempPath("-peer.ppm");
    const std::string out = TempPath("-peer.pdf");
    {
        std::ofstream file(ppm, std::ios::binary);
        file << "P6\n" << image.Width() << ' ' << image.Height() << "\n255\n";
        for (int y = 0; y < image.Height(); ++y) {
            const std::uint8_t* row = image.Row(y);
            for (int x = 0; x < image.Width(); ++x) {
                const char rgb[3] = {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                                     static_cast<char>(row[3 * x])};
                file.write(rgb, 3);
            }
        }
    }
    // Resolution chosen so that the picture fills 90 % of an A4 width, as the full-page mode does.
    const std::string script =
        "import sys,time\nfrom PIL import Image\nim=Image.open(sys.argv[1]); im.load()\n"
        "dpi=im.width/(8.27*0.9)\nn=int(sys.argv[3]); t=time.perf_counter()\n"
        "for _ in range(n): im.save(sys.argv[2],'PDF',resolution=dpi)\n"
        "print((time.perf_counter()-t)/n)\n";
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + ppm + "' '" + out + "' 3";
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || seconds < 0) {
            if (pipe != nullptr) {
                pclose(pipe);
            }
            state.SkipWithError("Pillow could not write the PDF (python3-pil installed?)");
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
    if (std::filesystem::exists(out)) {
        state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.Width() * image.Height() *
                            3);
    std::filesystem::remove(ppm);
    std::filesystem::remove(out);
}
BENCHMARK(BM_PeerPillowPdf)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
