// Writes the seed corpora into corpus/<target>/: one valid sample of each
// message, a stream of several, a full SCRAM exchange from each side, two
// command files and small JPEGs. Run after a message layout changes:
//   fuzz_make_seeds fuzz/corpus
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_scram.h"
#include "proto/codec.h"

namespace {

namespace fs = std::filesystem;
using namespace qs::proto;

// Missing parent folders are created first, so each target's corpus directory appears on demand,
// and an existing seed is overwritten.
void Write(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The characters are copied as bytes, with no terminator, so text seeds land exactly as written.
void Write(const fs::path& file, const std::string& text) {
    Write(file, Bytes(text.begin(), text.end()));
}

// One value per listed message kind. The first camera carries two named presets and the second
// none, so both list shapes are seeded.
std::vector<Message> SampleMessages() {
    CameraInfo ptz{1, 101, "Gate", true, false, 640, 480, Codec::kH264, 320, 240, {{1, "Door"}, {2, "Yard"}}};
    CameraInfo fixed{2, 102, "Hall", false, true, 320, 240, Codec::kJpeg, 0, 0, {}};
    return {
        Hello{},
        AuthStart{"n,,n=user,r=" + qs::fuzz::kClientNonce},
        AuthFinish{"c=biws,r=abc,p=AAAA"},
        ListCameras{},
        StartLive{{101, 102}, 0, {Stream::kSub, Stream::kMain}},
        StopVideo{},
        StartSearch{1700000000, 1700003600, {101}},
        SearchCredit{16},
        PtzMove{101, PtzAxis::kZoom, -1},
        PtzGotoPreset{101, 2},
        SetVideoLoss{102, true},
        Welcome{},
        AuthChallenge{"r=abc,s=AAAA,i=4096"},
        AuthOk{"v=AAAA"},
        CameraList{{ptz, fixed}},
        SearchStarted{120},
        SearchDone{},
        Frame{FrameKind::kSearch, 7, 101, 1700000001, 250, Codec::kJpeg, true, {0xff, 0xd8, 0xff, 0xd9}},
        VideoLoss{102, true},
        StreamConfig{FrameKind::kLive, 101, Codec::kH264, 640, 480, {0, 0, 0, 1, 0x67, 0x42}},
        Ok{MsgType::kStartLive},
        Error{ErrorCode::kUnknownCamera, MsgType::kStartLive, "no such camera"},
    };
}

void WriteMessageSeeds(const fs::path& corpus) {
    Bytes stream;
    for (const Message& m : SampleMessages()) {
        const Bytes frame = Encode(m);
        // Each seed is named after its message type, so two samples of one type would write to the
        // same file.
        const std::string name = std::visit([](const auto& v) { return MessageName(v.kType); }, m);
        Write(corpus / "fuzz_codec" / name, frame);
        // The fuzz_messages input is one byte selecting the variant alternative, followed by the
        // encoded frame without its first kHeaderSize + 2 bytes.
        Bytes selected{static_cast<uint8_t>(m.index())};
        selected.insert(selected.end(), frame.begin() + kHeaderSize + 2, frame.end());
        Write(corpus / "fuzz_messages" / name, selected);
        // The same frames, back to back in list order, make up the stream seed.
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Write(corpus / "fuzz_codec" / "stream", stream);
}

void WriteScramSeeds(const fs::path& corpus) {
    using namespace qs::fuzz;
    // A real exchange between the known client and server, so each seed holds messages the other
    // side accepts. Each step consumes the message from the step before, so the order cannot
    // change.
    ScramClient client(kUser, kPassword, kClientNonce);
    ScramServer server = MakeServer();
    const std::string client_first = client.ClientFirst();
    const std::string server_first = server.ServerFirst(client_first).message;
    const std::string client_final = client.ClientFinal(server_first).message;
    const std::string server_final = server.ServerFinal(client_final).message;
    // Joined by a newline, the layout SplitInput takes apart.
    Write(corpus / "fuzz_scram_client" / "login", server_first + "\n" + server_final);
    Write(corpus / "fuzz_scram_server" / "login", client_first + "\n" + client_final);
    // A user name using the =2C and =3D escapes, with an empty second message.
    Write(corpus / "fuzz_scram_server" / "escaped_name", "n,,n=a=2Cb=3Dc,r=xyz\n");
}

// Eleven lines in ReadCommandFile's order: LF ends for live, CR LF ends for search. The live
// file's preset line "2" becomes preset index 1, and its four blank time lines read as unreadable
// times.
void WriteCommandFileSeeds(const fs::path& corpus) {
    Write(corpus / "fuzz_command_file" / "live",
          "1\n127.0.0.1:4500\n1,2,3\n1\n2\n\n\n\n\nuser\npencil\n");
    Write(
        corpus / "fuzz_command_file" / "search",
        "2\r\nvideo.example\r\n4\r\n0\r\n0\r\n01/31/2024\r\n23:59:00\r\n02/01/2024\r\n00:10:30\r\n"
        "user\r\npencil\r\n");
}

Bytes Jpeg(int width, int height, int subsampling) {
    // Fills the pixels with i * 7, wrapping at 256, so the image is the same on every run.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows packed back to back, and 75 is the quality. The output buffer
    // belongs to TurboJPEG, so it is copied and then freed with tjFree.
    tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, subsampling, 75, 0);
    Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

void WriteJpegSeeds(const fs::path& corpus) {
    Write(corpus / "fuzz_jpeg_header" / "color420", Jpeg(16, 8, TJSAMP_420));
    // 9 by 5 pixels is not a whole number of 8-pixel blocks in either direction.
    Write(corpus / "fuzz_jpeg_header" / "color444", Jpeg(9, 5, TJSAMP_444));
    Write(corpus / "fuzz_jpeg_header" / "gray", Jpeg(8, 8, TJSAMP_GRAY));
}

// After the login: the cameras, a search of three frames and its end, then
// live video, as the library's checks expect them.
void WriteVideoSeeds(const fs::path& corpus) {
    // Encoded once and reused for every frame below.
    const Bytes picture = Jpeg(16, 8, TJSAMP_420);
    Bytes stream;
    const auto add = [&stream](const Message& m) {
        const Bytes bytes = Encode(m);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    add(CameraList{{CameraInfo{1, 101, "Gate", false, false, 16, 8, Codec::kJpeg, 0, 0, {}}}});
    add(SearchStarted{3});
    // Three search frames numbered 0 to 2, the count that SearchStarted announced.
    for (uint32_t i = 0; i < 3; ++i) add(Frame{FrameKind::kSearch, i, 101, 1700000000, 0, Codec::kJpeg, true, picture});
    add(SearchDone{});
    add(Ok{MsgType::kStartLive});
    add(Frame{FrameKind::kLive, 0, 101, 1700000001, 0, Codec::kJpeg, true, picture});
    Write(corpus / "fuzz_expected_video" / "search_then_live", stream);
}

}  // namespace

// Needs exactly the corpus directory as its argument and returns 2 otherwise. The seed sets are
// written one after another, and any existing files are replaced.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    WriteMessageSeeds(corpus);
    WriteScramSeeds(corpus);
    WriteCommandFileSeeds(corpus);
    WriteJpegSeeds(corpus);
    WriteVideoSeeds(corpus);
    return 0;
}
