// The header lines of the tabular and BED-like result formats, as documented.
#pragma once

inline constexpr char kBlastHeader[] =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. "
    "start, q. end, s. start, s. end, e-value, bit score\n";
inline constexpr char kLightHeader[] =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
inline constexpr char kBedHeader[] =
    "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";
