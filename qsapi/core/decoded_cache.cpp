/*
 * DecodedCache keeps pictures in a list ordered most recently used first, plus a map from frame
 * index to its list node, so Find, Put and eviction each touch one node. Put evicts from the
 * list's tail until the new picture fits, and Find moves a hit to the front. DecodePlanner keeps
 * each camera's frame and keyframe indices in ascending vectors, so StepsTo can find its run of
 * frames with binary searches alone.
 */
#include "qsapi/core/decoded_cache.h"

#include <algorithm>

namespace qsapi {
namespace {

size_t BytesOf(const Image& picture) {
    return picture.pixels.size() * sizeof(uint32_t);
}

}  // namespace

void DecodedCache::Clear() {
    m_entries.clear();
    m_byIndex.clear();
    m_bytes = 0;
}

void DecodedCache::Put(int index, std::shared_ptr<const Image> picture) {
    // The old picture goes first so that its bytes are not counted against the bound and the map
    // holds no node that has been erased.
    if (const auto old = m_byIndex.find(index); old != m_byIndex.end()) Remove(old->second);
    const size_t bytes = BytesOf(*picture);
    // The earlier picture is already removed at this point, so the frame is left with none kept.
    if (bytes > m_maxBytes) return;
    while (m_bytes + bytes > m_maxBytes) Remove(std::prev(m_entries.end()));
    m_entries.push_front({index, std::move(picture)});
    m_byIndex[index] = m_entries.begin();
    m_bytes += bytes;
}

std::shared_ptr<const Image> DecodedCache::Find(int index, int width, int height) {
    const auto found = m_byIndex.find(index);
    if (found == m_byIndex.end()) return nullptr;
    const Image& picture = *found->second->picture;
    // A size mismatch leaves the entry where it is in the order.
    if (picture.width != width || picture.height != height) return nullptr;
    // splice relinks the node without invalidating iterators, so the iterators stored in m_byIndex
    // stay valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return m_entries.front().picture;
}

void DecodedCache::Remove(std::list<Entry>::iterator entry) {
    m_bytes -= BytesOf(*entry->picture);
    m_byIndex.erase(entry->index);
    m_entries.erase(entry);
}

void DecodePlanner::Add(int index, int32_t cameraId, bool keyframe) {
    Camera& camera = m_cameras[cameraId];
    // Repeated or out-of-order indices are dropped, which keeps both vectors ascending for the
    // binary searches below.
    if (!camera.frames.empty() && index <= camera.frames.back()) return;
    camera.frames.push_back(index);
    if (keyframe) camera.keyframes.push_back(index);
}

int DecodePlanner::KeyframeAtOrBefore(int index, int32_t cameraId) const {
    const auto camera = m_cameras.find(cameraId);
    if (camera == m_cameras.end()) return -1;
    const std::vector<int>& keyframes = camera->second.keyframes;
    const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), index);
    // With keyframes {0, 50, 100}, index 75 gives upper_bound at 100, and the one before it is 50;
    // with keyframes {10}, index 5 gives -1.
    return after == keyframes.begin() ? -1 : *std::prev(after);
}

DecodePlanner::Steps DecodePlanner::StepsTo(int index, int32_t cameraId, int decoderAt) const {
    const int keyframe = KeyframeAtOrBefore(index, cameraId);
    if (keyframe < 0) return {};
    const std::vector<int>& frames = m_cameras.at(cameraId).frames;
    if (!std::binary_search(frames.begin(), frames.end(), index)) return {};
    // Frames 0..9 with keyframe 0, index 7 and decoderAt 4 give {5, 6, 7} without a restart. With
    // decoderAt 8, or 7 itself, the steps restart at {0..7}.
    const bool goesOn = decoderAt >= keyframe && decoderAt < index;
    const auto from = goesOn ? std::upper_bound(frames.begin(), frames.end(), decoderAt)
                             : std::lower_bound(frames.begin(), frames.end(), keyframe);
    const auto to = std::upper_bound(frames.begin(), frames.end(), index);
    return {!goesOn, std::vector<int>(from, to)};
}

}  // namespace qsapi
