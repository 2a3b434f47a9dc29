#include "Drawing.h"

#include "workloads/Random.h"

#include <cmath>

namespace tarnhost {
namespace {

using workloads::Random;

// Collects the entities of the built-in sheet, one id each, in drawing order.
class SheetBuilder {
public:
    std::vector<Entry> entries;
    int nextId = 1;

    void box(double x1, double y1, double x2, double y2) {
        entries.push_back({nextId++, 0, x1, y1, x2, y2});
    }
    void point(double x, double y) { box(x, y, x, y); }
    // A rectangle drawn as four line entities.
    void outline(double x1, double y1, double x2, double y2) {
        box(x1, y1, x2, y1);
        box(x2, y1, x2, y2);
        box(x1, y2, x2, y2);
        box(x1, y1, x1, y2);
    }
    // A single-line text: one entity, one position per glyph.
    void text(double x, double y, int glyphs, double height) {
        const int id = nextId++;
        const double advance = height * 0.8;
        for (int g = 0; g < glyphs; ++g) {
            const double gx = x + g * advance;
            entries.push_back({id, g, gx, y, gx + height * 0.7, y + height});
        }
    }
};

constexpr int gridColumns = 90;
constexpr int gridRows = 61;
constexpr int corridorEvery = 4; // every fourth row of rooms is a corridor
constexpr double doorWidth = 900;

void furnitureCluster(SheetBuilder& sheet, Random& rnd, double x1, double y1, double x2,
                      double y2) {
    const double w = x2 - x1, h = y2 - y1;
    switch (rnd.below(4)) {
    case 0: { // desk with chair and screen
        const double dx = x1 + rnd.uniform(0, qMax(1.0, w - 1600)),
                     dy = y1 + rnd.uniform(0, qMax(1.0, h - 1400));
        sheet.outline(dx, dy, dx + 1600, dy + 800);
        sheet.outline(dx + 550, dy + 900, dx + 1050, dy + 1400);
        sheet.box(dx + 600, dy + 600, dx + 1000, dy + 650);
        sheet.box(dx + 650, dy + 1400, dx + 950, dy + 1450);
        break;
    }
    case 1: { // table with chairs round it
        const double tw = rnd.uniform(1200, 2400), th = rnd.uniform(800, 1200);
        const double tx = x1 + rnd.uniform(500, qMax(501.0, w - tw - 500));
        const double ty = y1 + rnd.uniform(500, qMax(501.0, h - th - 500));
        sheet.outline(tx, ty, tx + tw, ty + th);
        const int chairs = 2 + rnd.below(3);
        for (int c = 0; c < chairs; ++c) {
            const double cx = tx + (c + 0.5) * tw / chairs - 225;
            sheet.outline(cx, ty - 500, cx + 450, ty - 50);
            sheet.outline(cx, ty + th + 50, cx + 450, ty + th + 500);
        }
        break;
    }
    case 2: { // shelving along a wall
        const int shelves = 4 + rnd.below(7);
        const double sy = rnd.chance(0.5) ? y1 + 50 : y2 - 450;
        for (int s = 0; s < shelves && x1 + (s + 1) * 420 < x2; ++s)
            sheet.box(x1 + 50 + s * 420, sy, x1 + 450 + s * 420, sy + 400);
        break;
    }
    default: { // cupboard units with their doors
        const double cx = x1 + rnd.uniform(0, qMax(1.0, w - 1200)),
                     cy = y1 + rnd.uniform(0, qMax(1.0, h - 600));
        sheet.outline(cx, cy, cx + 1200, cy + 600);
        sheet.box(cx + 600, cy, cx + 600, cy + 600);
        sheet.box(cx + 500, cy + 250, cx + 550, cy + 350);
        sheet.box(cx + 650, cy + 250, cx + 700, cy + 350);
        break;
    }
    }
}

// 45-degree hatch lines across the room, each one entity with its own box.
void hatch(SheetBuilder& sheet, double x1, double y1, double x2, double y2, double spacing) {
    const double w = x2 - x1, h = y2 - y1;
    for (double c = spacing; c < w + h; c += spacing) {
        // The line x - x1 + (y - y1) = c, clipped to the room.
        const double ax = x1 + qMax(0.0, c - h), ay = y1 + qMin(h, c);
        const double bx = x1 + qMin(w, c), by = y1 + qMax(0.0, c - w);
        sheet.box(ax, ay, bx, by);
    }
}

// One wall line along a grid line, broken where doors are.
void wallLine(SheetBuilder& sheet, Random& rnd, bool vertical, double at,
              const std::vector<double>& cuts, double thickness, double doorChance) {
    double start = cuts.front();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i], b = cuts[i + 1];
        if (b - a > doorWidth + 600 && rnd.chance(doorChance)) {
            const double door = a + rnd.uniform(300, b - a - doorWidth - 300);
            vertical ? sheet.box(at - thickness / 2, start, at + thickness / 2, door)
                     : sheet.box(start, at - thickness / 2, door, at + thickness / 2);
            start = door + doorWidth;
        }
    }
    vertical ? sheet.box(at - thickness / 2, start, at + thickness / 2, cuts.back())
             : sheet.box(start, at - thickness / 2, cuts.back(), at + thickness / 2);
}

} // namespace

Drawing builtInDrawing() {
    Random rnd(20261222);
    SheetBuilder sheet;

    std::vector<double> xs{0}, ys{0};
    for (int c = 0; c < gridColumns; ++c)
        xs.push_back(xs.back() + std::round(rnd.uniform(3000, 7000) / 100) * 100);
    for (int r = 0; r < gridRows; ++r)
        ys.push_back(ys.back() + (r % corridorEvery == corridorEvery - 1
                                      ? 1800.0
                                      : std::round(rnd.uniform(3000, 6000) / 100) * 100));

    // Walls: outer walls thicker and with windows, inner walls with doors.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const bool outer = i == 0 || i + 1 == xs.size();
        wallLine(sheet, rnd, true, xs[i], ys, outer ? 300 : 120, outer ? 0.3 : 0.6);
    }
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const bool outer = j == 0 || j + 1 == ys.size();
        wallLine(sheet, rnd, false, ys[j], xs, outer ? 300 : 120, outer ? 0.3 : 0.6);
    }

    // Room contents.
    for (int r = 0; r < gridRows; ++r) {
        const bool corridor = r % corridorEvery == corridorEvery - 1;
        for (int c = 0; c < gridColumns; ++c) {
            const double x1 = xs[c] + 100, y1 = ys[r] + 100, x2 = xs[c + 1] - 100,
                         y2 = ys[r + 1] - 100;
            if (corridor) {
                if (c % 3 == 0)
                    sheet.text(x1 + 200, y1 + 600, 8, 250);
                continue;
            }
            const int clusters = 1 + rnd.below(4);
            for (int k = 0; k < clusters; ++k)
                furnitureCluster(sheet, rnd, x1, y1, x2, y2);
            // Room name and area.
            const double tx = (x1 + x2) / 2 - 1000, ty = (y1 + y2) / 2;
            sheet.text(tx, ty, 6 + rnd.below(7), 250);
            sheet.text(tx, ty - 400, 7, 180);
            if (rnd.chance(0.2))
                hatch(sheet, x1, y1, x2, y2, 200);
            // Room dimension: two definition points and the dimension line.
            sheet.point(x1, y2 - 300);
            sheet.point(x2, y2 - 300);
            sheet.box(x1, y2 - 350, x2, y2 - 250);
        }
    }

    // Dimension chains outside the building: a point at every grid line.
    for (double x : xs) {
        sheet.point(x, ys.back() + 1500);
        sheet.point(x, -1500);
    }
    for (double y : ys) {
        sheet.point(-1500, y);
        sheet.point(xs.back() + 1500, y);
    }

    Drawing drawing;
    drawing.name = QStringLiteral("built-in floor plan");
    drawing.entityCount = std::uint64_t(sheet.nextId - 1);
    drawing.entries = std::move(sheet.entries);
    return drawing;
}

} // namespace tarnhost
