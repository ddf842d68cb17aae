// Fingerprints one media file with the engine's calculator and prints it the way a peer tool's
// raw output does, "FINGERPRINT=" and the items separated by commas, so that whole-process runs
// of both can be timed side by side. Usage: soundalign_fingerprint_file <media file> <log file>
#include "postkit/Logger.h"
#include "soundalign/CFingerprintCalculator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <media file> <log file>\n", argv[0]);
        return 2;
    }
    // The level the engine uses, so the log costs what it costs in a synchronisation.
    postkit::ILogger::CreateInstance(argv[2], postkit::LOG_LEVEL_DEBUG);
    soundalign::CFingerprintCalculatorUniquePtr pCalculator;
    soundalign::FingerprintHandle pItems;
    if (soundalign::CFingerprintCalculator::GetInstance(pCalculator) !=
            soundalign::SOUNDALIGN_STATUS_SUCCESS ||
        pCalculator->CalculateFingerprints(pItems, argv[1], 0, 0) !=
            soundalign::SOUNDALIGN_STATUS_SUCCESS) {
        return 1;
    }
    std::string sLine = "FINGERPRINT=";
    for (size_t uiItem = 0; uiItem < pItems->size(); ++uiItem) {
        sLine += (uiItem == 0 ? "" : ",") + std::to_string((*pItems)[uiItem]);
    }
    std::printf("%s\n", sLine.c_str());
    return 0;
}
