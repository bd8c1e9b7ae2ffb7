// The group list of a big news server for the benchmarks: 100,000 names of several
// hierarchies, long ones and non-ASCII ones (UTF-8), in no order, and the server's LIST answer.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace usenet::bench {

inline constexpr int kServerGroupCount = 100000;

// The list is built on the first call and kept for the life of the process; later calls return the
// same vector, so its cost falls on whichever caller comes first.
inline const std::vector<std::string>& ServerNames() {
    static const std::vector<std::string> names = [] {
        const char* words[] = {"pictures", "multimedia", "sounds.mp3", "e-books", "games",
                               "misc",     "linux",      "anime",      "tv",      "documentaries"};
        const char* hierarchies[] = {"comp.lang.", "de.rec.", "sci.", "rec.arts.", "fr.comp."};
        // The fixed seed yields the same numbers on every run, so timings and filter hit counts
        // stay comparable.
        std::mt19937 random(2004);
        std::vector<std::string> out;
        out.reserve(kServerGroupCount);
        for (int i = 0; i < kServerGroupCount; ++i) {
            const std::string n = std::to_string(random() % 1000000);
            // Each run of 20 indexes gives one long name, two non-ASCII ones, three from
            // `hierarchies` and fourteen plain "alt.binaries." ones.
            switch (i % 20) {
                case 0:  // long
                    out.push_back("alt.binaries.this.is.a.rather.long.group.name.that.goes.on." +
                                  std::string(words[i % 10]) + ".and.on." + n);
                    break;
                case 1:
                    out.push_back("de.rec.m\xC3\xBCsik.\xC3\xA4rger." + n);
                    break;
                case 2:
                    out.push_back("fj.\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E." + n);
                    break;
                case 3:
                case 4:
                case 5:
                    // Dividing by 7 lets the word vary here, where i % 10 could only be 3, 4 or 5:
                    // i = 23 gives "rec.arts.e-books." plus the number.
                    out.push_back(hierarchies[i % 5] + std::string(words[(i / 7) % 10]) + "." + n);
                    break;
                default:
                    out.push_back("alt.binaries." + std::string(words[i % 10]) + "." + n);
            }
        }
        return out;
    }();
    return names;
}

// No name starts with a dot, so the lines need no dot-stuffing before the lone "." that ends the
// block.
inline std::string Listing() {
    std::string text = "215 list follows\r\n";
    for (const std::string& name : ServerNames())
        text += name + " 0000012345 0000000001 y\r\n";
    return text + ".\r\n";
}

}  // namespace usenet::bench
