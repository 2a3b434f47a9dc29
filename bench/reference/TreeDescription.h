#pragma once

// A tree's whole shape as text, for comparing two trees of different
// revisions: every node's level and count, every slot's box in hexadecimal
// floating point, and every record's id and pos, depth first in slot order.
// Reads only the fields that the node layout fixes.

#include <cstdint>
#include <cstdio>
#include <string>

namespace reference {

template <typename Node>
void describeNode(const Node& node, std::string& out) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "<%d:%u", int(node.level), unsigned(node.count));
    out += buffer;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        const auto& b = node.bboxes[i];
        std::snprintf(buffer, sizeof buffer, " [%a %a %a %a]", b.min[0], b.min[1], b.max[0],
                      b.max[1]);
        out += buffer;
        if (node.level == 0) {
            std::snprintf(buffer, sizeof buffer, "%d.%d", node.values[i].id, node.values[i].pos);
            out += buffer;
        } else {
            describeNode(*node.children[i], out);
        }
    }
    out += ">";
}

} // namespace reference
