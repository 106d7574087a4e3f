// The X-file writer: the exact text form, the binary token stream, the
// compressed block layout, and the same object read back through the
// platform's reader in all four forms.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "site.h"
#include "xwriter.h"

#include "platform/dxfile/dxfile.h"

namespace {

// Checks xw::Write from three sides: the exact text, a readable trace of the binary tokens, and
// the objects that DirectXFile hands back. Those cases share one small sample, a material with a
// texture and a frame holding a matrix and a one-triangle mesh that refers to the material by
// name. The compressed forms are tested on three thousand small objects instead, inflated block by
// block with zlib and compared with the plain form.
std::vector<xw::Object> Sample() {
    xw::Object mat;
    mat.type = "Material";
    mat.name = "MatA";
    mat.data.FloatStruct({1, 0.5f, 0.25f, 1}).Float(5).FloatStruct({0, 0, 0}).FloatStruct({0, 0, 0});
    xw::Object tex;
    tex.type = "TextureFilename";
    tex.data.Dword(1).Float(0).Float(0).Float(0).String("Tree.bmp");
    mat.children.push_back(tex);

    xw::Object mesh;
    mesh.type = "Mesh";
    mesh.name = "M";
    const float v[] = {0, 0, 0, 0, 10, 0, 10, 10, 0};
    // TriangleArray supplies the corner count itself: {0,1,2} comes out as "3;0,1,2;;" in text and
    // as 3,0,1,2 in binary. The final 0 is the count of normals, so no normal data follows.
    mesh.data.Dword(0).Dword(3).FloatStructArray(v, 3, 3).Dword(1).TriangleArray({{0, 1, 2}}).Dword(0);
    xw::Object list;
    list.type = "MeshMaterialList";
    list.data.Dword(1).Dword(1).DwordArray({0});
    // A reference is written as the bare name in braces, "{ MatA }", so the material's data stands
    // in the file once, ahead of the frame.
    list.children.push_back(xw::Object::Reference("MatA"));
    mesh.children.push_back(list);

    xw::Object frame;
    frame.type = "Frame";
    frame.name = "F";
    // Elements 12 to 14 hold the translation 114, 1, 567.5. The fraction is exactly representable,
    // so the reader test can compare it with plain equality.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 114, 1, 567.5f, 1};
    xw::Object ftm;
    ftm.type = "FrameTransformMatrix";
    ftm.data.FloatArrayStruct(m, 16);
    frame.children.push_back(ftm);
    frame.children.push_back(mesh);
    return {mat, frame};
}

TEST(XWriter, TextFormHasTheCanonicalSeparators) {
    const std::vector<uint8_t> bytes = xw::Write(Sample(), xw::Format::Text);
    const std::string text(bytes.begin(), bytes.end());
    const std::string expected =
        "xof 0302txt 0032\n"
        "\n"
        "Material MatA {\n"
        " 1.0;0.5;0.25;1.0;;\n"
        " 5.0;\n"
        " 0.0;0.0;0.0;;\n"
        " 0.0;0.0;0.0;;\n"
        " TextureFilename {\n"
        "  1;\n"
        "  0.0;\n"
        "  0.0;\n"
        "  0.0;\n"
        "  \"Tree.bmp\";\n"
        " }\n"
        "}\n"
        "\n"
        "Frame F {\n"
        " FrameTransformMatrix {\n"
        "  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,114.0,1.0,567.5,1.0;;\n"
        " }\n"
        " Mesh M {\n"
        "  0;\n"
        "  3;\n"
        "  0.0;0.0;0.0;,\n"
        "  0.0;10.0;0.0;,\n"
        "  10.0;10.0;0.0;;\n"
        "  1;\n"
        "  3;0,1,2;;\n"
        "  0;\n"
        "  MeshMaterialList {\n"
        "   1;\n"
        "   1;\n"
        "   0;\n"
        "   { MatA }\n"
        "  }\n"
        " }\n"
        "}\n";
    EXPECT_EQ(text, expected);
}

// Reads the binary token stream back into a readable trace.
std::string TraceTokens(const std::vector<uint8_t>& b) {
    std::string out;
    // Tokens start after the 16-byte header, which the caller compares separately.
    size_t at = 16;
    // Values are stored low byte first. The checked at() throws when a number is cut off by the
    // end of the data, which fails the test.
    auto word = [&] { uint16_t w = static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); at += 2; return w; };
    auto dword = [&] {
        uint32_t d = 0;
        for (int k = 0; k < 4; ++k) d |= static_cast<uint32_t>(b.at(at + static_cast<size_t>(k))) << (8 * k);
        at += 4;
        return d;
    };
    while (at < b.size()) {
        const uint16_t t = word();
        switch (t) {
        // Names (1) and strings (2) share a layout, a DWORD length and then the characters, but a
        // string also carries a terminator.
        case 1: case 2: {
            const uint32_t n = dword();
            out += (t == 1 ? "N:" : "S:") + std::string(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
            at += n;
            if (t == 2) {
                // The terminator, a DWORD as the format documents it.
                const uint32_t end = dword();
                out += end == 0x14 ? ";" : end == 0x13 ? "," : "?" + std::to_string(end);
            }
            out += " ";
            break;
        }
        // Integer lists (6) and float lists (7) both hold a count and that many four-byte values.
        // The count goes into the trace, so a run split into two lists shows up as a difference.
        case 6: case 7: {
            const uint32_t n = dword();
            out += (t == 6 ? "I" : "F") + std::to_string(n) + "[";
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t v = dword();
                float f;
                std::memcpy(&f, &v, 4);
                // Floats are cut to whole numbers to keep the trace short: 0.5 and 0.25 appear as
                // 0 and 567.5 as 567. The fractions are covered by the text and reader tests.
                out += (t == 6 ? std::to_string(v) : std::to_string(static_cast<int>(f))) + (i + 1 < n ? "," : "");
            }
            out += "] ";
            break;
        }
        case 0x0A: out += "{ "; break;
        case 0x0B: out += "} "; break;
        case 0x13: out += ", "; break;
        case 0x14: out += "; "; break;
        // An unknown token stays visible as "?n", so the comparison fails instead of skipping it.
        default: out += "?" + std::to_string(t) + " "; break;
        }
    }
    return out;
}

TEST(XWriter, BinaryFormGroupsRunsOfValuesIntoLists) {
    const std::vector<uint8_t> bytes = xw::Write(Sample(), xw::Format::Binary);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "xof 0302bin 0032");
    // Neighbouring members of one type share a list: the material's 4 + 1 + 3 + 3 floats make F11.
    // In the mesh, I6 joins the face count 1, the corners 3,0,1,2 and the normal count 0.
    EXPECT_EQ(TraceTokens(bytes),
              "N:Material N:MatA { F11[1,0,0,1,5,0,0,0,0,0,0] N:TextureFilename { I1[1] F3[0,0,0] S:Tree.bmp; } } "
              "N:Frame N:F { N:FrameTransformMatrix { F16[1,0,0,0,0,1,0,0,0,0,1,0,114,1,567,1] } "
              "N:Mesh N:M { I2[0,3] F9[0,0,0,0,10,0,10,10,0] I6[1,3,0,1,2,0] "
              "N:MeshMaterialList { I3[1,1,0] { N:MatA } } } } ");
}

TEST(XWriter, CompressedFormIsBlocksOfRawDeflateThatInflateToTheFile) {
    // Enough data for three blocks.
    std::vector<xw::Object> objects;
    for (int i = 0; i < 3000; ++i) {
        xw::Object o;
        o.type = "InfoId";
        o.name = "Id" + std::to_string(i);
        o.data.Dword(static_cast<uint32_t>(i * 7919));
        objects.push_back(o);
    }
    for (xw::Format form : {xw::Format::TextZip, xw::Format::BinaryZip}) {
        const bool text = form == xw::Format::TextZip;
        // The uncompressed form serves as the reference that the inflated blocks must reproduce.
        const std::vector<uint8_t> plain = xw::Write(objects, text ? xw::Format::Text : xw::Format::Binary);
        // Without more than one block's worth of data, the walk from block to block would go
        // untested.
        ASSERT_GT(plain.size(), 2u * 32768u);
        const std::vector<uint8_t> packed = xw::Write(objects, form);
        ASSERT_EQ(std::string(packed.begin() + 8, packed.begin() + 12), text ? "tzip" : "bzip");
        uint32_t total = 0;
        std::memcpy(&total, packed.data() + 16, 4);
        EXPECT_EQ(total, plain.size());  // the header counts

        // The packed header names the zipped form, so the rebuilt file starts with the plain
        // header instead.
        std::vector<uint8_t> out(plain.begin(), plain.begin() + 16);
        // 16 bytes of header and the 4-byte total come before the first block.
        size_t at = 20;
        int blocks = 0;
        while (at < packed.size()) {
            const uint16_t usize = static_cast<uint16_t>(packed[at] | packed[at + 1] << 8);
            // The compressed size is counted from the "CK" mark. With 100 stored here, 98 bytes of
            // deflate data start at at + 6 and the next block at at + 104.
            const uint16_t csize = static_cast<uint16_t>(packed[at + 2] | packed[at + 3] << 8);
            ASSERT_LE(usize, 32768);
            ASSERT_EQ(packed[at + 4], 'C');
            ASSERT_EQ(packed[at + 5], 'K');
            ASSERT_LE(at + 4 + csize, packed.size());
            std::vector<uint8_t> block(usize);
            z_stream z{};
            // Negative window bits select raw deflate without zlib's header and checksum. The
            // stream is set up anew for each block, so a block that refers back into the previous
            // one fails to inflate.
            ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
            z.next_in = const_cast<Bytef*>(packed.data() + at + 6);
            z.avail_in = csize - 2u;
            z.next_out = block.data();
            z.avail_out = usize;
            EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
            EXPECT_EQ(z.avail_in, 0u);  // the size counts "CK" and nothing else
            inflateEnd(&z);
            out.insert(out.end(), block.begin(), block.end());
            at += 4 + csize;
            ++blocks;
        }
        EXPECT_EQ(at, packed.size());
        // Rounds up over the body without its header: 65536 bytes give 2 blocks, 65537 give 3.
        EXPECT_EQ(blocks, static_cast<int>((plain.size() - 16 + 32767) / 32768));
        EXPECT_EQ(out, plain);
    }
}

// The Mesh of the sample as the walkthrough's loader reads it: whole data
// of the program's own layout, in every form.
TEST(XWriter, PlatformReaderSeesTheSameDataInEveryForm) {
    const std::string& templates = TemplateText();
    for (xw::Format form : {xw::Format::Text, xw::Format::Binary, xw::Format::TextZip, xw::Format::BinaryZip}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::vector<uint8_t> bytes = xw::Write(Sample(), form);
        IDirectXFile* xf = nullptr;
        ASSERT_EQ(DirectXFileCreate(&xf), DXFILE_OK);
        // The templates have to be registered before the file is enumerated, since they tell the
        // reader how the data of each type is laid out.
        ASSERT_EQ(xf->RegisterTemplates(const_cast<char*>(templates.data()), static_cast<DWORD>(templates.size())), DXFILE_OK);
        // The structure holds just a pointer, so bytes must stay alive while the enumerator is in
        // use.
        DXFILELOADMEMORY mem{bytes.data(), static_cast<DWORD>(bytes.size())};
        IDirectXFileEnumObject* e = nullptr;
        ASSERT_EQ(xf->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &e), DXFILE_OK);
        IDirectXFileData* mat = nullptr;
        IDirectXFileData* frame = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&mat), DXFILE_OK);
        ASSERT_EQ(e->GetNextDataObject(&frame), DXFILE_OK);

        // The texture file name of the material.
        IDirectXFileObject* child = nullptr;
        ASSERT_EQ(mat->GetNextObject(&child), DXFILE_OK);
        IDirectXFileData* tex = nullptr;
        // QueryInterface adds a reference of its own, so both tex and child are released below.
        ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&tex)), S_OK);
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(tex->GetData(nullptr, &size, &data), DXFILE_OK);
        // A DWORD and three floats take 16 bytes, then comes a pointer to the file name rather
        // than its characters. The name is compared before tex is released, because the pointer
        // came from its data.
        ASSERT_EQ(size, 16u + sizeof(char*));
        const char* name = nullptr;
        std::memcpy(&name, static_cast<char*>(data) + 16, sizeof name);
        EXPECT_STREQ(name, "Tree.bmp");
        tex->Release();
        child->Release();

        // The frame's matrix and its mesh.
        IDirectXFileData* kids[2] = {};
        // Children arrive in the order Sample added them, the matrix first and the mesh second.
        for (IDirectXFileData*& k : kids) {
            ASSERT_EQ(frame->GetNextObject(&child), DXFILE_OK);
            ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&k)), S_OK);
            child->Release();
        }
        ASSERT_EQ(kids[0]->GetData(nullptr, &size, &data), DXFILE_OK);
        ASSERT_EQ(size, 64u);
        float m[16];
        std::memcpy(m, data, 64);
        EXPECT_EQ(m[12], 114.0f);
        EXPECT_EQ(m[14], 567.5f);
        ASSERT_EQ(kids[1]->GetData(nullptr, &size, &data), DXFILE_OK);
        // smooth, nVertices, 3 vectors, nFaces, one 16-byte face, nNormals.
        ASSERT_EQ(size, 4u + 4 + 36 + 4 + 16 + 4);
        // The 68 bytes are 17 words: flag, vertex count, nine floats in 2 to 10, face count in 11,
        // corner count in 12, indices in 13 to 15, and the normal count in 16.
        uint32_t words[17];
        std::memcpy(words, data, sizeof words);
        EXPECT_EQ(words[1], 3u);
        EXPECT_EQ(words[11], 1u);
        EXPECT_EQ(words[12], 3u);
        EXPECT_EQ(words[15], 2u);
        EXPECT_EQ(words[16], 0u);
        for (IDirectXFileData* k : kids) k->Release();
        mat->Release();
        frame->Release();
        e->Release();
        xf->Release();
    }
}

}  // namespace
