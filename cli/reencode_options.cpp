#include "cli/reencode_options.h"

#include <cstdio>

#include "engine/conversion_job.h"

// Placeholder until the re-encode pipelines land: only stream copy is offered.
int ParseReencodeOption(const std::vector<std::string>& args, size_t index, ReencodeOptions&) {
    if (args[index] == "--reencode") {
        std::fprintf(stderr, "trimbly-cli: re-encoding is not available in this build\n");
        return -1;
    }
    return 0;
}

bool ApplyReencodeOptions(const ReencodeOptions& options, bool, ConversionJob& job) {
    job.reEncode = options.reencode ? 1 : 0;
    return !options.reencode;
}
