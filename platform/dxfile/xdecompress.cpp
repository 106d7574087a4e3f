// The X file's 16-byte header ("xof 0303txt 0032" and its binary and
// MSZIP forms) and the decompression of the MSZIP body into the token
// stream or text the lexer reads.
#include "platform/dxfile/xparse.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

namespace kl::xfile {

// Checks the 16-byte header of a file and inflates a compressed body, block by block, into one
// buffer. ReadHeader reads fixed columns (magic at 0, version at 4, format at 8, float size at 12)
// and sets the flags that tell how the rest is to be read. Decompress takes the same whole-file
// pointer and skips the header itself; it does not look at the flags, so the caller decides from
// them whether to call it. Both stop at the first thing that does not fit, with a message in error
// and a matching code.
HRESULT ReadHeader(const uint8_t* data, size_t size, FileHeader& header, std::string& error) {
    if (size < 16) {
        error = "file too short for its header: " + std::to_string(size) + " bytes, 16 expected";
        return DXFILEERR_BADFILETYPE;
    }
    if (std::memcmp(data, "xof ", 4) != 0) {
        error = "not an X file: the header does not start with \"xof \"";
        return DXFILEERR_BADFILETYPE;
    }
    for (int i = 4; i < 8; ++i) {
        if (!std::isdigit(data[i])) {
            error = "bad version in header";
            return DXFILEERR_BADFILEVERSION;
        }
    }
    if (std::memcmp(data + 4, "03", 2) != 0) {
        error = "unsupported major version " + std::string(reinterpret_cast<const char*>(data + 4), 2);
        return DXFILEERR_BADFILEVERSION;
    }
    std::string_view format(reinterpret_cast<const char*>(data + 8), 4);
    if (format == "txt ") {
        header.binary = false, header.compressed = false;
    } else if (format == "bin ") {
        header.binary = true, header.compressed = false;
    } else if (format == "tzip") {
        header.binary = false, header.compressed = true;
    } else if (format == "bzip") {
        header.binary = true, header.compressed = true;
    } else {
        error = "unknown format \"" + std::string(format) + "\" in header";
        // An unknown first letter before "zip", as in "xzip", is reported as a compression
        // problem; anything else as a wrong file type.
        return format.substr(1) == "zip" ? DXFILEERR_BADFILECOMPRESSIONTYPE : DXFILEERR_BADFILETYPE;
    }
    std::string_view floats(reinterpret_cast<const char*>(data + 12), 4);
    if (floats == "0032") {
        header.doubles = false;
    } else if (floats == "0064") {
        header.doubles = true;
    } else {
        error = "float size \"" + std::string(floats) + "\" in header, 0032 or 0064 expected";
        return DXFILEERR_BADFILEFLOATSIZE;
    }
    return DXFILE_OK;
}

// Works through the blocks from offset 20 until the stated size is reached; bytes after that are
// not looked at. On a failure reported by code, out is left empty, not partly filled. A stated
// size of exactly 16 succeeds with no output.
HRESULT Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    size_t pos = 16;
    if (size < pos + 4) {
        error = "compressed file too short for its size field";
        return DXFILEERR_BADFILE;
    }
    uint32_t total = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | uint32_t(data[pos + 3]) << 24;
    pos += 4;
    if (total < 16) {
        error = "compressed file states an uncompressed size of " + std::to_string(total);
        return DXFILEERR_BADFILE;
    }
    // The stated size counts the header, which does not go into out: 40016 stated means 40000 to
    // inflate.
    const size_t want = total - 16;
    // A deflate block expands at most about 1032:1; refuse sizes the input
    // cannot justify before reserving anything.
    if (want / 1032 > size) {
        error = "compressed file states " + std::to_string(total) + " bytes uncompressed from " +
                std::to_string(size) + " bytes";
        return DXFILEERR_BADFILE;
    }
    // The resizes in the loop stay within this room, and if the reservation throws there is no
    // zlib state to free yet.
    out.reserve(want);
    z_stream z{};
    // Negative window bits select raw deflate: the blocks have no zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        error = "cannot start the decompressor";
        return DXFILEERR_BADALLOC;
    }
    HRESULT hr = DXFILE_OK;
    while (out.size() < want) {
        // The subtraction cannot wrap: size is at least 20 at the start, and a block is checked
        // against the end before pos moves past it.
        if (size - pos < 6) {
            error = "compressed block header cut short at offset " + std::to_string(pos);
            hr = DXFILEERR_BADFILE;
            break;
        }
        // A block starts with its output size and input size, 16 bits each, low byte first, then
        // the letters CK. The input size counts those two letters, so less than 2 would wrap the
        // blockIn - 2 below.
        uint32_t blockOut = data[pos] | data[pos + 1] << 8;
        uint32_t blockIn = data[pos + 2] | data[pos + 3] << 8;
        if (data[pos + 4] != 'C' || data[pos + 5] != 'K' || blockIn < 2 || blockOut == 0 || blockOut > 32768) {
            error = "bad compressed block at offset " + std::to_string(pos) + " (sizes " + std::to_string(blockOut) +
                    "/" + std::to_string(blockIn) + ", signature CK expected)";
            hr = DXFILEERR_BADFILE;
            break;
        }
        if (blockIn - 2 > size - pos - 6) {
            error = "compressed block at offset " + std::to_string(pos) + " runs past the end of the file";
            hr = DXFILEERR_BADFILE;
            break;
        }
        // With 40000 wanted, a second block that states 32768 is held to the 7232 still missing.
        if (blockOut > want - out.size()) blockOut = static_cast<uint32_t>(want - out.size());
        // The reset forgets the window, yet matches in a block may reach back into earlier output,
        // so the last 32 KB are handed over again.
        inflateReset(&z);
        if (!out.empty()) {
            size_t dict = std::min<size_t>(out.size(), 32768);
            inflateSetDictionary(&z, out.data() + out.size() - dict, static_cast<uInt>(dict));
        }
        size_t at = out.size();
        out.resize(at + blockOut);
        z.next_in = const_cast<Bytef*>(data + pos + 6);
        z.avail_in = blockIn - 2;
        z.next_out = out.data() + at;
        z.avail_out = blockOut;
        int rc = inflate(&z, Z_FINISH);
        // A block held to the limit above can fill the output before its stream ends, so
        // Z_BUF_ERROR and Z_OK pass as long as no output is missing.
        if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || z.avail_out != 0) {
            error = "corrupt compressed block at offset " + std::to_string(pos);
            hr = DXFILEERR_BADFILE;
            break;
        }
        // Moves by the stated size, not by what inflate consumed: a blockIn of 100 is 98 bytes of
        // data, 104 with the block header.
        pos += 6 + (blockIn - 2);
    }
    inflateEnd(&z);
    if (hr != DXFILE_OK) out.clear();
    return hr;
}

}  // namespace kl::xfile
