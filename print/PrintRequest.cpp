/*
 * Flattens a print job and the printer's measurements into the one input that the layout
 * computation takes, without changing the values.
 */
#include "print/PrintRequest.h"

namespace estampor {

PrintLayoutInput LayoutInputFor(const PrintRequest& request, const PrinterMeasures& measures) {
    PrintLayoutInput in;
    in.PageWidth = measures.PageWidth;
    in.PageHeight = measures.PageHeight;
    in.DpiX = measures.DpiX;
    in.DpiY = measures.DpiY;
    // A job without a picture counts as a 0 x 0 image: ComputePrintLayout then draws no image or
    // frame but still places the footer.
    in.ImageWidth = request.Image ? request.Image->Width() : 0;
    in.ImageHeight = request.Image ? request.Image->Height() : 0;
    in.ReferenceWidth = request.Reference.Width;
    in.ReferenceHeight = request.Reference.Height;
    in.Mode = request.Mode;
    in.Largeur = request.Layout.Largeur;
    in.Hauteur = request.Layout.Hauteur;
    in.Unites = request.Layout.Unites;
    in.Position_Impression = request.Layout.Position_Impression;
    in.Legende = request.Layout.Legende;
    in.LineHeight = measures.LineHeight;
    in.FooterIndent = measures.FooterIndent;
    return in;
}

} // namespace estampor
