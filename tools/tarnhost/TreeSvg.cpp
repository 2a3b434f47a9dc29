/*
 * Draws a spatial index tree as an SVG document, streamed to a device in one pass. The tree's
 * statistics first decide how many levels and which share of the entries fit the limits; the nodes
 * and entries are then gathered into vectors, and the root's cover fixes the scale from tree
 * coordinates to pixels. Entries are written first, then nodes from the lowest drawn level up,
 * then the legend, because later SVG elements cover earlier ones. The summary is filled along the
 * way, and the legend reads its counters, so it has to come after the drawing.
 */
#include "TreeSvg.h"

#include "Format.h"

#include <QIODevice>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace tarnhost {
namespace {

using Tree = ZSpatialIndexPro::Tree;
using Node = Tree::node_type;
using Box = Tree::box_type;

constexpr double plotSize = 1400; // the longer side of the plot, in pixels
constexpr double margin = 16;
constexpr double legendWidth = 400;
constexpr double minimumExtent = 0.5; // pixels; points and lines stay visible
constexpr int entriesPerPath = 2000;
const char* const entryColour = "#6f6f6f";

// One colour per level, from the leaves up; repeats above level 11.
const char* const levelColours[] = {"#e41a1c", "#ff7f00", "#4daf4a", "#377eb8",
                                    "#984ea3", "#a65628", "#f781bf", "#17becf",
                                    "#bcbd22", "#1f3a93", "#666666", "#000000"};

const char* colourOf(int level) {
    return levelColours[level % int(sizeof levelColours / sizeof levelColours[0])];
}

// One decimal is enough for pixels and keeps the file small; minimumExtent of 0.5 still survives
// the rounding, while a width of 0.04 would be written as 0.0.
QString number(double v) {
    return QString::number(v, 'f', 1);
}

// Maps drawing coordinates into the plot, y up.
struct Mapping {
    // left and top are the pixel position of the corner (minX, maxY). With minX 10, scale 2 and
    // left 16, x = 15 lands at 16 + 5 * 2 = 26.
    double minX, maxY, scale, left, top;

    double px(double x) const { return left + (x - minX) * scale; }
    double py(double y) const { return top + (maxY - y) * scale; }
    // The pixel rectangle of box, no side below minimumExtent.
    void rect(const Box& box, double& x, double& y, double& w, double& h) const {
        x = px(box.min[0]);
        y = py(box.max[1]);
        w = (box.max[0] - box.min[0]) * scale;
        h = (box.max[1] - box.min[1]) * scale;
        // Widens around the centre so that the box does not shift: a width of 0.1 moves x left by
        // 0.2 and becomes 0.5.
        if (w < minimumExtent) {
            x -= (minimumExtent - w) / 2;
            w = minimumExtent;
        }
        if (h < minimumExtent) {
            y -= (minimumExtent - h) / 2;
            h = minimumExtent;
        }
    }
};

// The nodes of each level with the box their parent holds for them (the
// root's own cover for the root), in level order.
struct PlacedNode {
    // Points into the tree, which must stay unchanged while these records are in use.
    const Node* node;
    Box box;
};

// The result is indexed by level number, with slots below lowestLevel left empty. An empty root
// still gives a slot for each level, so callers can index up to root.level.
std::vector<std::vector<PlacedNode>> nodesByLevel(const Node& root, int lowestLevel) {
    std::vector<std::vector<PlacedNode>> levels(std::size_t(root.level) + 1);
    if (root.count == 0)
        return levels;
    levels[std::size_t(root.level)].push_back({&root, root.cover()});
    for (int level = root.level; level > lowestLevel; --level) {
        // The children go into a different inner vector from the one being walked, and the outer
        // vector has its full size from the start, so the iteration stays valid while boxes are
        // added.
        for (const PlacedNode& placed : levels[std::size_t(level)]) {
            for (std::uint32_t i = 0; i < placed.node->count; ++i)
                levels[std::size_t(level) - 1].push_back(
                    {placed.node->children[i], placed.node->bboxes[i]});
        }
    }
    return levels;
}

// Walks down to the leaves whatever levels are drawn, because entries are shown even when their
// leaf nodes are not. The depth-first order keeps the entries of one leaf together, so taking
// every k-th one later thins the whole tree evenly instead of dropping entire branches.
void collectEntries(const Node& node, std::vector<Box>& boxes) {
    if (node.isLeaf()) {
        boxes.insert(boxes.end(), node.bboxes, node.bboxes + node.count);
        return;
    }
    for (std::uint32_t i = 0; i < node.count; ++i)
        collectEntries(*node.children[i], boxes);
}

void writeText(QXmlStreamWriter& xml, double x, double y, double size, const QString& text,
               bool bold = false) {
    xml.writeStartElement(QStringLiteral("text"));
    xml.writeAttribute(QStringLiteral("x"), number(x));
    xml.writeAttribute(QStringLiteral("y"), number(y));
    xml.writeAttribute(QStringLiteral("font-size"), number(size));
    if (bold)
        xml.writeAttribute(QStringLiteral("font-weight"), QStringLiteral("bold"));
    // writeCharacters escapes markup characters, so a title holding < or & keeps the document well
    // formed.
    xml.writeCharacters(text);
    xml.writeEndElement();
}

// A short line in a legend entry's colour (a line, so that every <rect> is a node).
void writeSwatch(QXmlStreamWriter& xml, double x, double y, QLatin1String colour,
                 double strokeWidth) {
    // The empty element still accepts attributes until the next element or text is written, so
    // these must follow directly.
    xml.writeEmptyElement(QStringLiteral("line"));
    xml.writeAttribute(QStringLiteral("x1"), number(x));
    xml.writeAttribute(QStringLiteral("y1"), number(y));
    xml.writeAttribute(QStringLiteral("x2"), number(x + 28));
    xml.writeAttribute(QStringLiteral("y2"), number(y));
    xml.writeAttribute(QStringLiteral("stroke"), colour);
    xml.writeAttribute(QStringLiteral("stroke-width"), number(strokeWidth));
}

} // namespace

bool writeTreeSvg(const Tree& tree, const QString& title, QIODevice& device,
                  const SvgLimits& limits, SvgSummary& summary, QString& error) {
    const Tree::Statistics stats = tree.statistics();
    const Node* root = tree.rootNode();
    // Starts from zero because nodesDrawn and entriesDrawn are only ever incremented below; a
    // summary used before would otherwise carry its old counts along.
    summary = SvgSummary();
    summary.topLevel = stats.height;
    summary.nodeCount = stats.nodeCount;
    summary.entryCount = stats.entryCount;

    // Whole levels from the root down, within the node budget.
    summary.lowestDrawnLevel = stats.height;
    if (root && root->count > 0) {
        // The root level is counted without a test against maxNodes. With 1, 20, 400 and 8000
        // nodes from level 3 down and a limit of 1500, the sum goes 1, 21, 421; adding 8000 would
        // exceed the limit, so level 1 is the lowest drawn.
        std::uint64_t budget = stats.nodesPerLevel[std::size_t(stats.height)];
        while (summary.lowestDrawnLevel > 0 &&
               budget + stats.nodesPerLevel[std::size_t(summary.lowestDrawnLevel) - 1] <=
                   limits.maxNodes) {
            --summary.lowestDrawnLevel;
            budget += stats.nodesPerLevel[std::size_t(summary.lowestDrawnLevel)];
        }
    }
    const std::vector<std::vector<PlacedNode>> levels =
        root ? nodesByLevel(*root, summary.lowestDrawnLevel)
             : std::vector<std::vector<PlacedNode>>();

    std::vector<Box> entries;
    if (root)
        collectEntries(*root, entries);
    // A limit of 0 is raised to 1, since it is the divisor below.
    const std::uint64_t maxEntries = std::max<std::uint64_t>(1, limits.maxEntries);
    // Rounds up so that the limit holds: 120000 entries with a limit of 50000 give a stride of 3
    // and 40000 drawn, where rounding down would give 2 and draw 60000. No entries would give 0,
    // which max turns into 1.
    summary.entryStride =
        std::max<std::uint64_t>(1, (entries.size() + maxEntries - 1) / maxEntries);

    // Plot geometry from the root's cover.
    Box extent;
    // A unit square stands in for the cover of a missing or empty root, so the geometry below
    // still has an area to work with.
    extent.min[0] = extent.min[1] = 0;
    extent.max[0] = extent.max[1] = 1;
    if (root && root->count > 0)
        extent = root->cover();
    // The lower bound avoids a division by zero when all entries share one point or lie on a line
    // along an axis.
    const double spanX = std::max(extent.max[0] - extent.min[0], 1e-9);
    const double spanY = std::max(extent.max[1] - extent.min[1], 1e-9);
    // One scale for both axes keeps proportions: a cover of 200 by 50 gets scale 7 and a plot of
    // 1400 by 350 pixels.
    const double scale = plotSize / std::max(spanX, spanY);
    const Mapping map{extent.min[0], extent.max[1], scale, margin, margin};
    const double plotW = spanX * scale, plotH = spanY * scale;
    const double width = margin + plotW + margin + legendWidth;
    // The minimum leaves the legend some height beside a flat plot: 350 pixels and two margins
    // make 382, which is raised to 420.
    const double height = std::max(margin + plotH + margin, 420.0);

    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("svg"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    xml.writeAttribute(QStringLiteral("width"), number(width));
    xml.writeAttribute(QStringLiteral("height"), number(height));
    xml.writeAttribute(QStringLiteral("viewBox"),
                       QStringLiteral("0 0 %1 %2").arg(number(width), number(height)));
    xml.writeAttribute(QStringLiteral("font-family"),
                       QStringLiteral("DejaVu Sans, Arial, sans-serif"));
    xml.writeTextElement(QStringLiteral("title"), title);

    // White background (a path, so that every <rect> is a node).
    xml.writeEmptyElement(QStringLiteral("path"));
    xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("#ffffff"));
    xml.writeAttribute(QStringLiteral("d"),
                       QStringLiteral("M0 0H%1V%2H0Z").arg(number(width), number(height)));

    // Entries: thin outlines, every entryStride-th, many to a path.
    xml.writeStartElement(QStringLiteral("g"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("entries"));
    xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    xml.writeAttribute(QStringLiteral("stroke"), QLatin1String(entryColour));
    xml.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("0.35"));
    QString d;
    int inPath = 0;
    // Writes the outlines collected so far as one path. It runs at every full batch and once after
    // the loop for the rest; the check for zero prevents an empty path when the last batch was
    // exactly full.
    const auto flush = [&]() {
        if (inPath == 0)
            return;
        xml.writeEmptyElement(QStringLiteral("path"));
        xml.writeAttribute(QStringLiteral("d"), d);
        d.clear();
        inPath = 0;
    };
    for (std::size_t i = 0; i < entries.size(); i += std::size_t(summary.entryStride)) {
        double x, y, w, h;
        map.rect(entries[i], x, y, w, h);
        // Each outline starts with an absolute move and goes on with relative steps: right by the
        // width, down by the height, back left, then closed. That makes it independent of the
        // outline before it in the same path.
        d += QStringLiteral("M%1 %2h%3v%4h-%3z").arg(number(x), number(y), number(w), number(h));
        ++summary.entriesDrawn;
        if (++inPath == entriesPerPath)
            flush();
    }
    flush();
    xml.writeEndElement();

    // Nodes, lowest drawn level first so that the higher levels lie on top.
    const int span = std::max(1, summary.topLevel - summary.lowestDrawnLevel);
    // levels is empty when the tree has no root, and indexing it would then be out of range.
    for (int level = summary.lowestDrawnLevel; level <= summary.topLevel && !levels.empty();
         ++level) {
        xml.writeStartElement(QStringLiteral("g"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("level-%1").arg(level));
        xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
        xml.writeAttribute(QStringLiteral("stroke"), QLatin1String(colourOf(level)));
        xml.writeAttribute(QStringLiteral("stroke-opacity"), QStringLiteral("0.85"));
        // Runs from 0.6 at the lowest drawn level to 3.0 at the root: with levels 1 to 3 drawn the
        // widths are 0.6, 1.8 and 3.0. A single level gets 0.6.
        xml.writeAttribute(QStringLiteral("stroke-width"),
                           number(0.6 + 2.4 * double(level - summary.lowestDrawnLevel) / span));
        for (const PlacedNode& placed : levels[std::size_t(level)]) {
            double x, y, w, h;
            map.rect(placed.box, x, y, w, h);
            xml.writeEmptyElement(QStringLiteral("rect"));
            xml.writeAttribute(QStringLiteral("x"), number(x));
            xml.writeAttribute(QStringLiteral("y"), number(y));
            xml.writeAttribute(QStringLiteral("width"), number(w));
            xml.writeAttribute(QStringLiteral("height"), number(h));
            ++summary.nodesDrawn;
        }
        xml.writeEndElement();
    }

    // Legend: what is drawn, one line per level, and what is left out.
    xml.writeStartElement(QStringLiteral("g"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("legend"));
    xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("#222222"));
    const double lx = margin + plotW + margin + 8;
    // ly is the baseline of the next legend text; each block moves it down before or after
    // writing, so inserting a line means advancing it too.
    double ly = margin + 18;
    writeText(xml, lx, ly, 16, title, true);
    ly += 24;
    writeText(xml, lx, ly, 13,
              QStringLiteral("%1 entries, %2 nodes, height %3")
                  .arg(groupedNumber(stats.entryCount), groupedNumber(stats.nodeCount))
                  .arg(stats.height));
    ly += 18;
    writeText(xml, lx, ly, 13,
              QStringLiteral("average fill %1 %").arg(number(stats.averageFill * 100)));
    ly += 28;
    writeText(xml, lx, ly, 13, QStringLiteral("Node boxes by level:"), true);
    ly += 6;
    // Goes through all levels, drawn or not, from the root down; those below lowestDrawnLevel get
    // a pale swatch and the words "not drawn".
    for (int level = summary.topLevel; level >= 0 && !stats.nodesPerLevel.empty(); --level) {
        ly += 18;
        const bool drawn = level >= summary.lowestDrawnLevel;
        // Text is placed by its baseline, so the swatch is raised 4 pixels to sit level with the
        // middle of the letters.
        writeSwatch(xml, lx, ly - 4, QLatin1String(drawn ? colourOf(level) : "#dddddd"), 3);
        const QString label =
            QStringLiteral("level %1%2: %3%4")
                .arg(level)
                .arg(level == summary.topLevel ? QStringLiteral(" (root)")
                     : level == 0              ? QStringLiteral(" (leaves)")
                                               : QString())
                .arg(counted(stats.nodesPerLevel[std::size_t(level)], QStringLiteral("node")))
                .arg(drawn ? QString() : QStringLiteral(", not drawn"));
        writeText(xml, lx + 36, ly, 13, label);
    }
    ly += 28;
    writeSwatch(xml, lx, ly - 4, QLatin1String(entryColour), 1);
    writeText(xml, lx + 36, ly, 13, QStringLiteral("entries (thin grey)"));
    ly += 28;
    QStringList notes;
    if (summary.lowestDrawnLevel > 0)
        notes << QStringLiteral("Only levels %1 to %2 are drawn (%3 of %4 nodes):")
                     .arg(summary.topLevel)
                     .arg(summary.lowestDrawnLevel)
                     .arg(groupedNumber(summary.nodesDrawn), groupedNumber(summary.nodeCount))
              << QStringLiteral("the levels below would hide the picture.");
    else
        notes << QStringLiteral("Every node is drawn (%1).").arg(groupedNumber(summary.nodesDrawn));
    // A stride of 3 reads as every third entry; a stride of 1 means none was skipped.
    if (summary.entryStride > 1)
        notes << QStringLiteral("Entries: every %1 drawn (%2 of %3).")
                     .arg(ordinal(summary.entryStride))
                     .arg(groupedNumber(summary.entriesDrawn), groupedNumber(summary.entryCount));
    else
        notes << QStringLiteral("Every entry is drawn (%1).")
                     .arg(groupedNumber(summary.entriesDrawn));
    for (const QString& note : notes) {
        writeText(xml, lx, ly, 13, note);
        ly += 18;
    }
    xml.writeEndElement(); // legend

    xml.writeEndElement(); // svg
    xml.writeEndDocument();
    // One check at the end is enough, because the writer keeps its error state once a write to the
    // device has failed. What was written before the failure stays in the device.
    if (xml.hasError()) {
        error = device.errorString();
        return false;
    }
    return true;
}

} // namespace tarnhost
