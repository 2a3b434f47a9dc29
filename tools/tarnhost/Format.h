#pragma once

#include <QString>

#include <cstdint>

namespace tarnhost {

// The number formats of the report and the picture.
QString groupedNumber(std::uint64_t value); // 1,234,567
QString duration(double seconds);           // 812.4 us, 12.3 ms, 7.64 s
QString rate(double perSecond);             // 1.23 M/s, 45.6 k/s, 7.8 /s
QString byteSize(std::uint64_t bytes);      // 512 B, 4.5 KiB, 23.1 MiB
QString ordinal(std::uint64_t n);           // 1st, 2nd, 3rd, 4th, 11th
QString counted(std::uint64_t n, const QString& noun,
                const QString& plural = QString()); // 1 node, 2 nodes

} // namespace tarnhost
