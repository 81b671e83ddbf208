// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/chapters.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

// The spans are half-open, so a span that only touches the window (last equal to first) counts as
// outside; on false the outputs are left as they were. Example: [10, 50) clipped to [20, 40) with
// shift -20 gives [0, 20).
bool ClipSpan(int64_t start, int64_t end, int64_t from, int64_t to, int64_t shift,
              int64_t& clippedStart, int64_t& clippedEnd) {
    const int64_t first = std::max(start, from);
    const int64_t last = std::min(end, to);
    if (last <= first) {
        return false;
    }
    clippedStart = first + shift;
    clippedEnd = last + shift;
    return true;
}

int AppendClippedChapters(const AVFormatContext* input, int64_t fromUs, int64_t toUs,
                          int64_t shiftUs, std::vector<OutputChapter>& chapters) {
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        // A chapter whose time base is not positive in both parts is skipped rather than rescaled.
        if (chapter->time_base.num <= 0 || chapter->time_base.den <= 0) {
            continue;
        }
        // AV_TIME_BASE_Q is microseconds, so a start of 90000 in a 1/90000 time base becomes
        // 1000000.
        const int64_t startUs = av_rescale_q(chapter->start, chapter->time_base, AV_TIME_BASE_Q);
        const int64_t endUs = av_rescale_q(chapter->end, chapter->time_base, AV_TIME_BASE_Q);
        OutputChapter kept;
        if (!ClipSpan(startUs, endUs, fromUs, toUs, shiftUs, kept.startUs, kept.endUs)) {
            continue;
        }
        AVDictionary* metadata = nullptr;
        // The dictionary is copied so the input keeps its own; on failure the partial copy is
        // freed, and chapters appended earlier stay in the vector.
        if (av_dict_copy(&metadata, chapter->metadata, 0) < 0) {
            av_dict_free(&metadata);
            return AVERROR(ENOMEM);
        }
        kept.metadata.reset(metadata);
        chapters.push_back(std::move(kept));
    }
    return 0;
}

int AddOutputChapters(AVFormatContext* output, std::vector<OutputChapter>& chapters) {
    // The chapters come out in time order; the stable sort keeps chapters with equal starts in the
    // order they were appended.
    std::stable_sort(
        chapters.begin(), chapters.end(),
        [](const OutputChapter& a, const OutputChapter& b) { return a.startUs < b.startUs; });
    // Ids continue after any chapters the output already has: with two there, the first added gets
    // id 3.
    int count = static_cast<int>(output->nb_chapters);
    for (OutputChapter& kept : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) {
            return AVERROR(ENOMEM);
        }
        chapter->id = count + 1;
        chapter->time_base = AV_TIME_BASE_Q;
        chapter->start = kept.startUs;
        chapter->end = kept.endUs;
        // From here the chapter, not the vector entry, owns the metadata.
        chapter->metadata = kept.metadata.release();
        // The output owns its chapters from here (avformat_free_context frees them).
        if (av_dynarray_add_nofree(&output->chapters, &count, chapter) < 0) {
            // The failed chapter is not in the array, so it is freed here; those added before stay
            // with the output.
            av_dict_free(&chapter->metadata);
            av_free(chapter);
            return AVERROR(ENOMEM);
        }
        output->nb_chapters = static_cast<unsigned>(count);
    }
    // The vector is emptied only on success.
    chapters.clear();
    return 0;
}
