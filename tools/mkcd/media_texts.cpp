// The CD's texts, original and about the fictional site; see media_texts.h.
// Vietnamese is written in NFC UTF-8 and must stay inside TCVN3: capitals
// with tone marks have no code there, so no sentence starts with one.
#include "tools/mkcd/media_texts.h"

#include "tools/mkcd/catalog.h"

namespace mkcd {

namespace {

// Builds the wording of the disc in Vietnamese and English. InfoEntries walks the catalogue in
// order and assembles each entry from the record's own name and detail, a stock paragraph looked
// up by kind, a generated list of names for steles, and a closing request; the id decides which
// single language the entry uses. NarrationVi makes a short passage from a place and its detail.
// TextPages and the two help functions return fixed texts with matching paragraphs in both
// languages. The functions share constants only, so they can be called in any order.
struct KindText {
    // Compared as a whole string, case included, with the kind of a catalogue record.
    const char* kind;
    // Follows the record's detail after a space and is closed by a line end that InfoEntries adds,
    // so it carries neither itself.
    const char* vi;
    // Says the same as vi; a change of fact in one needs the same change in the other, since a
    // visitor sees only one of them per entry.
    const char* en;
};

// The compiler joins neighbouring literals, so a fragment that breaks inside a paragraph must keep
// its trailing space or two words run together. The comma between the Vietnamese and the English
// text matters just as much: without it both would merge into vi and en would be null. Several
// facts return in the long pages below, such as the nine bays of the hall, the square well, the
// middle gate door kept for ceremonies and the three drum rolls, so edit them together.
const KindText kKinds[] = {
    {"gate",
     "Cổng được dựng bằng gạch và đá, mái lợp ngói mũi hài. Ngày xưa chỉ vào những ngày lễ lớn cửa giữa mới được mở; "
     "người thường đi qua hai cửa bên. Trên cổng có đắp nổi hình rồng chầu mặt nguyệt, biểu tượng của sự học hành thành đạt.",
     "The gate is built of brick and stone under a roof of curved tiles. In the old days the middle door opened only for "
     "the great ceremonies; everyone else passed through the side doors. Two dragons facing the moon are modelled above "
     "the gate, the sign of learning crowned with success."},
    {"hall",
     "Tòa nhà có chín gian, dựng trên bốn hàng cột lim lớn đặt trên chân tảng đá. Bộ khung gỗ được ghép bằng mộng, không "
     "dùng một chiếc đinh nào. Mái cong, bốn góc đao vút lên như cánh chim, trên nóc có đôi rồng bằng sành.",
     "The building has nine bays standing on four rows of great ironwood columns set on stone bases. Its timber frame is "
     "joined with mortises alone, without a single nail. The roof curves, its four corners sweep up like wings, and a pair "
     "of glazed dragons crowns the ridge."},
    {"well",
     "Giếng hình vuông, thành xây bằng gạch và đá ong. Nước giếng trong và sáng, phản chiếu bầu trời như một tấm gương, vì "
     "thế người xưa đặt tên giếng theo ánh sáng của trời. Quanh giếng là hai dãy nhà bia.",
     "The well is square, its walls of brick and laterite. Its water is clear and bright and mirrors the sky, which is why "
     "the old builders named it after the light of heaven. The two rows of stele houses stand around it."},
    {"burner",
     "Lư hương được tạc từ một khối đá xanh nguyên khối, chạm hoa sen và mây cuộn. Khói hương bay lên trong những ngày lễ "
     "là lời cầu mong cho con cháu học hành đỗ đạt.",
     "The incense burner is carved from a single block of blue stone, with lotus flowers and curling clouds. The smoke that "
     "rises from it on feast days carries the wish that children may study well and pass their examinations."},
    {"pond",
     "Hồ nước hình chữ nhật, bờ kè đá, giữa hồ trồng sen. Theo quan niệm xưa, hồ nước trước đền tụ khí lành cho nơi học "
     "tập. Mùa hè, hương sen thơm ngát cả khu di tích.",
     "The pond is rectangular with stone embankments and lotus growing in its middle. In the old belief, water before a "
     "temple gathers good fortune for a place of learning. In summer the scent of the lotus fills the whole site."},
    {"pavilion",
     "Gác có hai tầng mái, tầng trên mở bốn cửa tròn nhìn ra bốn hướng. Đây là nơi các nho sĩ ngồi bình văn, đọc thơ vào "
     "những đêm trăng. Gác là biểu tượng của di tích.",
     "The pavilion has two tiers of roofs; the upper floor opens in four round windows towards the four directions. Here "
     "scholars sat to judge essays and read poems on moonlit nights. The pavilion is the emblem of the site."},
    {"altar",
     "Hương án sơn son thếp vàng, chạm trổ tinh xảo hình rồng, phượng và hoa lá. Trên hương án đặt bài vị của người thầy, "
     "hai bên là đôi hạc đứng trên lưng rùa.",
     "The altar is lacquered red and gilded, finely carved with dragons, phoenixes and foliage. The tablet of the teacher "
     "stands upon it, with two cranes standing on tortoises at its sides."},
    {"stele house",
     "Nhà bia là một dãy nhà dài, mái thấp, che mưa nắng cho các tấm bia đá. Mỗi tấm bia dựng trên lưng một con rùa đá, "
     "khắc tên những người đỗ đạt trong một khoa thi.",
     "The stele house is a long low building that shelters the stone steles from rain and sun. Each stele stands on the "
     "back of a stone tortoise and bears the names of those who passed one examination."},
    {"stele",
     "Bia được khắc chữ trên cả hai mặt. Mặt trước ghi năm mở khoa thi, tên các vị quan chấm thi và danh sách người đỗ; "
     "mặt sau ghi lời bàn về việc trọng dụng người hiền tài. Rùa đội bia tượng trưng cho sự trường tồn.",
     "The stele is inscribed on both faces. The front gives the year of the examination, the names of the examiners and "
     "the list of laureates; the back carries an essay on the duty of a state to honour talent. The tortoise that bears it "
     "stands for long life."},
    {"house",
     "Hai dãy nhà ngang nằm hai bên sân, xưa kia là nơi thờ các học trò nổi tiếng và là chỗ nghỉ của các nho sinh trong "
     "những ngày thi.",
     "The two side houses lie on either side of the court; they once held the tablets of famous pupils and lodged the "
     "students during the examination days."},
    {"bell",
     "Quả chuông đồng được đúc với bốn núm và dải hoa văn sóng nước. Tiếng chuông ngân xa, báo giờ lễ và gọi mọi người đến sân.",
     "The bronze bell was cast with four knobs and a band of wave patterns. Its voice carries far, marking the hour of the "
     "rites and calling everyone to the court."},
    {"drum",
     "Chiếc trống lớn làm bằng gỗ mít và da trâu, đặt trên giá gỗ sơn đỏ. Trống đánh ba hồi để mở đầu mỗi buổi lễ.",
     "The great drum is made of jackfruit wood and buffalo hide and rests on a red lacquered stand. It is struck in three "
     "rolls to open every ceremony."},
};

// Used for a kind that has no row in kKinds. Its own kind is never compared; the empty string only
// fills the field. The text therefore has to suit a building of any sort.
const KindText kOther = {"", "Công trình là một phần của quần thể di tích Kelmora, được trùng tu nhiều lần qua các thời kỳ.",
                         "This building is part of the Kelmora heritage site and has been restored many times over the "
                         "centuries."};

// Returns a reference into the constant tables, which live as long as the program, so callers may
// keep it without copying.
const KindText& ForKind(const std::string& kind) {
    // The first equal row wins. The test is for equality, not for a common beginning, so "stele
    // house" and "stele" find their own rows in whatever order they stand.
    for (const auto& k : kKinds)
        if (kind == k.kind) return k;
    // An unknown or misspelt kind is not an error: the entry is still made, with the general
    // sentence, and nothing is reported.
    return kOther;
}

// Ends every Vietnamese entry. It has no line end because nothing follows it; the parts before it
// bring their own.
const char* const kClosingVi =
    "Di tích Kelmora là nơi thờ người thầy và là trường học đầu tiên của vùng. Xin quý khách giữ gìn cảnh quan và không "
    "chạm vào hiện vật.";
// The English counterpart, used for entries whose id is a multiple of 5.
const char* const kClosingEn =
    "The Kelmora site honours the teacher and was the first school of the region. Visitors are kindly asked to keep the "
    "grounds clean and not to touch the exhibits.";

// The laureates a stele lists: names made from common syllables, chosen by
// the stele's id so that every stele has its own list.
std::string Laureates(uint32_t id) {
    // Ten family names, matching the % 10 below. Adding or removing one means changing that
    // modulus and both divisors as well, and it changes the lists of existing steles. The first
    // letters are plain capitals or Đ, which has a TCVN3 code; a capital with a tone mark has
    // none.
    static const char* const kFamily[] = {"Lê", "Trần", "Phạm", "Vũ", "Đỗ", "Bùi", "Đặng", "Hoàng", "Ngô", "Dương"};
    // Seven middle names, matching the % 7 below.
    static const char* const kMiddle[] = {"Văn", "Đình", "Hữu", "Quang", "Công", "Như", "Đức"};
    // Twelve given names, matching the % 12 below. Together the three tables allow 10 x 7 x 12 =
    // 840 different names.
    static const char* const kGiven[] = {"An", "Bình", "Hòa", "Khang", "Minh", "Phúc", "Tâm", "Thành", "Trung", "Vĩnh", "Lộc", "Nghĩa"};
    std::string s;
    // Multiplying by an odd number modulo 2^32 is reversible, so two different ids never start
    // from the same h. The arithmetic is unsigned, where wrapping round is well defined, and gives
    // the same list on every system.
    uint32_t h = id * 2654435761u;
    // Between 4 and 7 names: id 8 gives 4, id 1 gives 5, id 7 gives 7.
    const int count = 4 + int(id % 4);
    for (int i = 0; i < count; ++i) {
        // The two shifts and the multiplication between them mix the high bits into the low ones,
        // which choose the name. Each step is reversible, so different ids still have different h
        // in every round. h carries over from one name to the next, so the order of the steps is
        // part of the result: changing any of them rewrites the lists.
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        // Takes h apart like a number with mixed digits: the remainder by 10, then by 7 after
        // dividing by 10, then by 12 after dividing by 70, so that the three choices do not reuse
        // the same digit. For id 1, h is 2566420000 in the first round and picks entries 0, 6 and
        // 10. The comma goes before each name but the first, so none is left at the end.
        s += std::string(i ? ", " : "") + kFamily[h % 10] + " " + kMiddle[(h / 10) % 7] + " " + kGiven[(h / 70) % 12];
    }
    // The full stop is added here for both languages; the callers add only the line end.
    return s + ".";
}

}  // namespace

// Makes one entry per catalogue record, in the catalogue's order, and fails on nothing: an empty
// catalogue gives an empty list. Whatever the language, the parts come as title, description,
// names for a stele, closing, so a stele has four parts and any other kind has three.
std::vector<InfoEntry> InfoEntries(const Catalog& catalog) {
    std::vector<InfoEntry> out;
    for (const Catalog::Info& info : catalog.infos) {
        // A fresh entry for each record, so no parts carry over from the one before.
        InfoEntry e;
        e.id = int(info.id);
        // Ids divisible by 5, such as 5 and 10, become English and all others Vietnamese. The
        // choice hangs on the id alone, so renumbering a record can change its language.
        e.english = info.id % 5 == 0;
        // A reference is enough: it points into the constant tables, not into info or e.
        const KindText& k = ForKind(info.kind);
        // Paragraphs end with one line end: the text view adds the blank line.
        if (e.english) {
            // The record's specific detail comes first and the stock paragraph for the kind
            // follows in the same paragraph, parted by one space. The detail should therefore end
            // with its own full stop.
            e.parts = {info.nameEn + "\n", info.detailEn + " " + k.en + "\n"};
            // Only the exact kind "stele" gets names; a "stele house" does not. They are pushed
            // after the description and before the closing, and that order is the order of the
            // parts. An English stele with id 10 lists 4 + 10 % 4 = 6 laureates.
            if (info.kind == "stele") e.parts.push_back("Laureates: " + Laureates(info.id) + "\n");
            e.parts.push_back(kClosingEn);
        } else {
            // Same build as the English branch, with the Vietnamese name, detail and stock text; a
            // change to the layout has to be made in both.
            e.parts = {info.nameVi + "\n", info.detailVi + " " + k.vi + "\n"};
            // The names themselves are the same in both languages, as Laureates sees only the id;
            // just the heading differs.
            if (info.kind == "stele") e.parts.push_back("Những người đỗ: " + Laureates(info.id) + "\n");
            e.parts.push_back(kClosingVi);
        }
        // Hands the strings over instead of copying them; e is not read again before it goes out
        // of scope.
        out.push_back(std::move(e));
    }
    return out;
}

// placeVi lands in the middle of a sentence, so it should be written in lower case and without a
// full stop: "cổng chính" gives "Đây là cổng chính của di tích Kelmora." The detail follows as
// sentences of its own, with its own punctuation.
std::string NarrationVi(const std::string& placeVi, const std::string& detailVi) {
    std::string s = "Đây là " + placeVi + " của di tích Kelmora.";
    // The space is added together with the detail, so a place without one ends cleanly at the full
    // stop.
    if (!detailVi.empty()) s += " " + detailVi;
    return s;
}

// Returns three pages, each with a file name, the Vietnamese text and the English text, in that
// order. All three are string literals, so swapping the two languages would still compile and go
// unnoticed. The list is built anew on each call, and the caller owns it.
std::vector<TextPage> TextPages() {
    std::vector<TextPage> pages;
    // In the raw strings every line break counts: the first line is the title and each later line
    // is one whole paragraph, so a paragraph must not be wrapped, nor a line indented. The text
    // starts right after the opening bracket, which avoids an empty first line, and ends without a
    // line end. Both languages have the title and 13 paragraphs in the same order. Sentences here
    // open with Ă, Â, Ê, Ô, Ơ, Ư and Đ; these are the only Vietnamese capitals that have a TCVN3
    // code.
    pages.push_back({"Lichsu.txt",
R"(Lịch sử di tích Kelmora
Theo sử cũ, di tích Kelmora được dựng vào cuối thế kỷ mười một, khi triều đình của vương quốc ven sông quyết định lập một nơi thờ người thầy và dạy chữ cho con em các gia đình quan lại. Lúc đầu đó chỉ là một ngôi đền nhỏ bằng gỗ bên hồ sen, mái lợp lá, trước sân có một cây đa cổ thụ.
Vài năm sau, một trường học được mở ngay phía sau đền. Nhà trường nhận cả những học trò nghèo có tài, miễn là họ thuộc được sách vở và viết được văn hay. Từ đó Kelmora trở thành trường học đầu tiên của cả vùng, và người ta quen gọi nó là nơi khai mở trí tuệ.
Trong những thế kỷ tiếp theo, các khoa thi được tổ chức đều đặn ba năm một lần. Những người đỗ đạt được khắc tên lên bia đá, dựng trên lưng rùa trong sân giếng. Hiện nay còn lại tám mươi hai tấm bia, ghi tên gần một nghìn rưỡi vị tiến sĩ.
Di tích đã trải qua nhiều lần chiến tranh và thiên tai. Năm có trận lụt lớn, nước sông tràn vào đến tận thềm điện chính, cuốn trôi cả dãy nhà ngang. Dân làng quanh vùng đã góp công góp của dựng lại, và tên của họ được ghi trên một tấm bia nhỏ đặt bên cổng phía tây.
Cuối thế kỷ mười chín, khi chế độ khoa cử bị bãi bỏ, trường học đóng cửa. Ngôi đền vẫn được giữ gìn nhờ các cụ trong làng, những người hằng năm vẫn tổ chức lễ tế thầy vào mùa xuân.
Ngày nay Kelmora là một di tích quốc gia. Công cuộc trùng tu lớn gần đây nhất đã khôi phục lại gác cổng, hai dãy nhà bia và nhà hậu theo đúng kiểu dáng xưa, dựa trên những bức ảnh và bản vẽ còn lưu giữ được. Mỗi năm có hàng trăm nghìn du khách đến thăm, trong đó có rất nhiều học sinh đến xin chữ trước mùa thi.
Trong kho lưu trữ của di tích hiện còn giữ nhiều hiện vật quý: những cuốn sổ ghi tên học trò qua các đời, bộ ván khắc in sách bằng gỗ thị, chiếc nghiên mực lớn bằng đá và những bức hoành phi, câu đối do các vị đại khoa đề tặng. Mỗi hiện vật là một trang sử nhỏ, kể về những con người đã gắn bó cả cuộc đời với việc học.
Người dân quanh vùng vẫn truyền nhau nhiều câu chuyện về di tích. Chuyện kể rằng có một cậu bé nhà nghèo, ngày ngày đứng ngoài cổng nghe thầy giảng bài. Thầy thương tình cho vào học, và nhiều năm sau cậu đỗ đầu khoa thi, trở về dựng thêm dãy nhà ngang để học trò nghèo có chỗ trọ. Tên cậu nay vẫn còn trên tấm bia thứ mười bảy ở dãy phía đông.
Chuyện khác kể về cây đa trước đền: trong một đêm mưa bão, cây đổ xuống nhưng không chạm vào mái đền, chỉ nằm dọc theo bờ hồ. Các cụ cho đó là điềm lành, và từ gốc cây cũ, một cây đa con đã mọc lên, nay đã thành cây lớn tỏa bóng trước cổng chính.
Mỗi năm vào ngày rằm tháng giêng, di tích tổ chức hội xuân với các trò chơi dân gian, thi viết chữ đẹp và thi đối câu. Trong những ngày ấy, tiếng trống hội vang khắp vùng, và khu di tích đông vui như một ngày hội lớn của cả làng.
Ông đồ già của làng kể rằng ngày xưa, trước mỗi khoa thi, học trò thường thắp hương ở đền rồi mới lên đường. Ơn thầy được ghi nhớ suốt đời, và nhiều người đỗ đạt đã trở về góp tiền sửa lại mái đền. Âm vang của tiếng trống đền vẫn còn trong ký ức của những người già.
Ước mong của dân làng là giữ cho di tích mãi mãi nguyên vẹn. Ăn quả nhớ kẻ trồng cây, câu tục ngữ ấy được khắc trên một tấm biển gỗ treo ở nhà hậu. Êm đềm bên hồ sen, những hàng cây cổ thụ vẫn đứng đó như chứng nhân của lịch sử.
Đĩa CD này đưa quý khách đi thăm di tích trong không gian ba chiều, qua từng lớp cổng, từng khoảng sân, như một người khách đang dạo bước giữa những hàng cây cổ thụ.)",
R"(History of the Kelmora site
According to the old chronicles, the Kelmora site was founded at the end of the eleventh century, when the court of the river kingdom decided to build a place to honour the teacher and to teach letters to the children of its officials. At first it was only a small wooden temple beside a lotus pond, thatched with leaves, with an ancient banyan tree in front of its court.
A few years later a school opened right behind the temple. It took in poor pupils of talent as well, as long as they knew their books by heart and could write a fine essay. From then on Kelmora was the first school of the whole region, and people came to call it the place where minds are opened.
In the centuries that followed, examinations were held regularly, once every three years. Those who passed had their names carved on stone steles set on the backs of tortoises in the court of the well. Eighty-two steles remain today, bearing the names of nearly fifteen hundred doctors.
The site survived many wars and natural disasters. In the year of the great flood the river rose right up to the terrace of the main hall and swept away the side houses. The villagers of the district gave their labour and their savings to rebuild them, and their names are recorded on a small stele beside the west gate.
At the end of the nineteenth century, when the examinations were abolished, the school closed. The temple was kept up by the elders of the village, who still held the spring ceremony for the teacher every year.
Today Kelmora is a national monument. The latest great restoration rebuilt the gate pavilion, the two stele houses and the rear hall in their old form, from the photographs and drawings that had been kept. Hundreds of thousands of visitors come every year, among them many pupils who come to ask for a word of calligraphy before their examinations.
The archive of the site still keeps many treasures: registers of pupils through the generations, a set of printing blocks carved in persimmon wood, a great stone ink slab, and the lacquered boards and parallel sentences given by famous laureates. Each of them is a small page of history, telling of people who gave their whole lives to learning.
The people of the district still tell many stories about the site. One tells of a poor boy who stood outside the gate every day to listen to the lessons. The teacher took pity on him and let him in, and years later the boy came first in the examination and returned to build another side house, so that poor pupils would have a place to stay. His name can still be read on the seventeenth stele of the eastern row.
Another story is about the banyan tree before the temple: one stormy night it fell, yet it did not touch the temple roof and came to rest along the bank of the pond. The elders took it as a good omen, and from the old roots a young banyan grew, which today is a great tree shading the main gate.
Every year on the full moon of the first month, the site holds a spring festival with folk games, a contest of calligraphy and a contest of matching verses. On those days the festival drums sound across the district, and the site is as lively as a great feast of the whole village.
The old teacher of the village says that in the old days, before every examination, the pupils would burn incense at the temple before setting out. Their debt to the teacher was remembered all their lives, and many who passed came back to pay for mending the temple roof. The sound of the temple drum still lives in the memory of the elders.
The wish of the villagers is to keep the site whole for ever. When you eat the fruit, remember who planted the tree: that proverb is carved on a wooden board hanging in the rear hall. Quiet beside the lotus pond, the old trees still stand as witnesses of history.
This CD takes you through the site in three dimensions, gate after gate and court after court, like a visitor strolling among its old trees.)"});
    // A title and eight paragraphs in each language, following the axis of the site from the pond
    // through five courts to the rear hall. The layout must agree with the other texts: the stele
    // houses stand on either side of the well, east and west on a north-south axis, and the
    // history page speaks of an eastern row.
    pages.push_back({"Kientruc.txt",
R"(Kiến trúc
Quần thể di tích Kelmora được bố cục theo một trục thẳng hướng bắc nam, từ hồ sen ở phía trước đến nhà hậu ở cuối cùng. Tường gạch bao quanh chia khu di tích thành năm lớp sân, mỗi lớp có một ý nghĩa riêng, như những bước đi của người học trò trên con đường tìm đến tri thức.
Lớp thứ nhất bắt đầu từ cổng chính. Cổng có ba lối đi, lối giữa rộng và cao hơn, dành cho những ngày lễ. Hai bên là hai cổng phụ, mở ra con đường lát gạch dẫn vào lớp sân thứ hai.
Giữa lớp sân thứ hai là gác cổng, một công trình hai tầng tám mái, bốn mặt có cửa sổ tròn. Gác được dựng trên bốn trụ gạch cao, bên trên là sàn gỗ và bộ khung cột lim. Nhìn từ xa, những góc mái cong vút của gác in bóng xuống mặt hồ như một bông sen đang nở.
Lớp sân thứ ba có giếng vuông nằm ở chính giữa. Hai bên giếng là hai dãy nhà bia, mỗi dãy có mười một gian. Các tấm bia được đặt thành hàng, mặt quay vào giếng, để ánh sáng phản chiếu từ mặt nước chiếu lên những dòng chữ khắc.
Lớp thứ tư là khu điện chính, dựng trên một nền đất cao, có bậc đá dẫn lên. Điện có chín gian, hai chái, bộ mái lợp ngói mũi hài, bờ nóc đắp đôi rồng chầu. Bên trong, hàng cột lim đen bóng đỡ những vì kèo chạm trổ hoa lá. Phía trước điện là lầu chuông và lầu trống.
Lớp cuối cùng là nhà hậu và hai dãy nhà ngang, nơi xưa kia là trường học. Khoảng sân ở đây yên tĩnh hơn, trồng nhiều cây lâu năm tỏa bóng mát.
Trên các đầu dư và kẻ chuyền, người thợ xưa chạm hình rồng, phượng và hoa lá rất kỹ lưỡng. Có những chi tiết nhỏ ẩn sau xà ngang, phải nhìn thật gần mới thấy. Mái đền cong vút, trông từ xa như cánh chim đang bay, còn gõ vào cột lim thì nghe tiếng vang trầm.
Vật liệu chính của di tích là gỗ lim, gạch nung, đá xanh và ngói đất nung. Các mảng chạm khắc trên gỗ và đá mang phong cách của nhiều thời kỳ khác nhau, cho thấy di tích đã được tu bổ liên tục qua hàng trăm năm.)",
R"(Architecture
The Kelmora complex is laid out along one straight north-south axis, from the lotus pond in front to the rear hall at the very end. Brick walls divide the site into five courts, each with its own meaning, like the steps of a pupil on the way to knowledge.
The first court begins at the main gate. The gate has three passages; the middle one, wider and higher, is kept for the ceremonies. Two side gates open onto the brick path that leads into the second court.
In the middle of the second court stands the gate pavilion, a building of two storeys and eight roofs with round windows on its four sides. It rests on four tall brick piers carrying a wooden floor and a frame of ironwood columns. Seen from afar, the upswept corners of its roofs are mirrored in the pond like an opening lotus flower.
The third court has the square well at its centre. On each side of the well stands a stele house of eleven bays. The steles are set in rows facing the well, so that the light reflected from the water falls on their carved lines.
The fourth court holds the main hall, raised on a high terrace reached by stone steps. The hall has nine bays and two wings under a roof of curved tiles, its ridge crowned by two dragons. Inside, rows of dark polished ironwood columns carry trusses carved with flowers and leaves. The bell pavilion and the drum pavilion stand in front of the hall.
The last court holds the rear hall and the two side houses, which were once the school. It is quieter here, shaded by many old trees.
On the brackets and beams the old carpenters carved dragons, phoenixes, flowers and leaves with great care. Some small details hide behind the cross beams and can only be seen from close by. The temple roof curves up like the wings of a bird in flight, and an ironwood column knocked by hand answers with a deep sound.
The site is built mostly of ironwood, fired brick, blue stone and terracotta tiles. Its carvings in wood and stone show the styles of many periods, proof that the site has been cared for without pause for hundreds of years.)"});
    // A title and nine paragraphs in each language. The examinations every three years, the first
    // school of the region and the names cut in stone also appear in the history page, so the
    // dates and claims have to be changed in both. Rare lower-case letters are no obstacle: ẵ in
    // "hẵng" and ỵ in "quỵ" have the codes 0xBD and 0xFE. It is only toned capitals that have to
    // be avoided.
    pages.push_back({"Hoctap.txt",
R"(Học tập
Kelmora là trường học đầu tiên của vùng và trong nhiều thế kỷ là nơi đào tạo những người tài cho đất nước. Học trò đến đây từ khắp các làng quê, mang theo gạo, bút mực và những cuốn sách chép tay.
Một ngày học bắt đầu từ lúc trời còn tối. Khi tiếng trống vang lên ba hồi, học trò tập trung trước nhà giảng để nghe thầy giảng sách. Buổi chiều họ tập viết văn, làm thơ, và mỗi tháng có một kỳ bình văn, khi những bài hay nhất được đọc to trên gác cổng.
Thầy giáo được kính trọng như cha mẹ. Câu nói tôn sư trọng đạo, nghĩa là kính thầy và quý đạo học, đến nay vẫn là lời dạy quen thuộc trong mỗi gia đình.
Các khoa thi ba năm một lần là thử thách lớn nhất trong đời người học trò. Người đỗ đầu được vua ban mũ áo, được rước về làng trong tiếng trống và cờ hoa, và tên tuổi được khắc vào bia đá để đời sau ghi nhớ.
Ngày nay, đầu mỗi năm mới, rất nhiều học sinh và sinh viên đến Kelmora để thắp hương, cầu mong học hành tiến bộ. Trong sân, các ông đồ ngồi viết những chữ đẹp tặng khách, như chữ Tâm, chữ Đức, chữ Nhẫn.
Việc học ngày xưa rất gian khổ. Học trò phải tự chép sách bằng bút lông, mài mực trên nghiên đá, và nhiều người học đêm bên ngọn đèn dầu nhỏ. Có người đi bộ nhiều ngày đường mới đến được trường, mang theo một túi gạo và một bó đuốc để soi đường.
Thầy dạy trò không chỉ chữ nghĩa mà còn cả đạo làm người: lòng hiếu thảo với cha mẹ, sự kính trọng người lớn tuổi, tình nghĩa với bạn bè và trách nhiệm với làng xóm. Nhiều học trò sau khi đỗ đạt đã trở về quê mở trường dạy học, đem cái chữ đến cho những vùng xa xôi.
Có học trò nhà nghèo phải vừa học vừa làm, hẵng xong việc đồng áng mới được cầm sách. Có người học đến khuya đến mức quỵ xuống bên bàn, nhưng sáng hôm sau vẫn dậy sớm đến trường.
Di tích cũng là nơi tổ chức lễ vinh danh những học sinh giỏi, tiếp nối truyền thống hiếu học của cha ông. Chúng tôi hy vọng chuyến tham quan ảo này sẽ giúp các em hiểu thêm về lịch sử giáo dục và yêu quý hơn việc học.)",
R"(Learning
Kelmora was the first school of the region and for centuries trained the talented people of the country. Pupils came from villages everywhere, bringing rice, brushes, ink and hand-copied books.
A day of study began while it was still dark. When the drum sounded its three rolls, the pupils gathered before the lecture hall to hear the teacher explain the books. In the afternoon they practised essays and poems, and once a month there was a reading, when the best pieces were read aloud from the gate pavilion.
The teacher was respected like a father or a mother. The saying honour the teacher and cherish learning is still a familiar lesson in every family.
The examinations, held once every three years, were the great trial of a pupil's life. The one who came first received a hat and robe from the king, was escorted home to the village with drums and flags, and had his name carved in stone so that later generations would remember it.
Today, at the beginning of every new year, many pupils and students come to Kelmora to light incense and wish for progress in their studies. In the court, calligraphers write beautiful characters for the visitors, such as heart, virtue and patience.
Study in the old days was hard. Pupils copied their own books with brushes, ground their ink on stone slabs, and many studied at night by a small oil lamp. Some walked for days to reach the school, carrying a bag of rice and a torch to light the way.
The teacher taught not only letters but also the way of a good life: devotion to one's parents, respect for the elderly, loyalty to friends and duty to the village. Many pupils, once they had passed, went home to open schools of their own and brought letters to the most distant places.
Some poor pupils had to study and work at once, and could take up their books only when the work in the fields was done. Some studied so late into the night that they collapsed at their desks, yet they rose early the next morning to go to school.
The site also hosts the ceremony that honours the best pupils of the year, carrying on the love of learning of earlier generations. We hope that this virtual visit helps young people understand the history of education and love learning all the more.)"});
    return pages;
}

// Matches HelpEn line for line: a title, the choice of visit, seven key lines, the other choices
// and a greeting. A key that changes must be changed in both functions, as neither is derived from
// the other.
std::string HelpVi() {
    // The list marks are plain ASCII hyphens. A typographic dash has no entry among the TCVN3
    // letters, and EncodeTcvn3 would refuse the text because of it.
    return R"(Hướng dẫn sử dụng
Chọn Tham quan để đi thăm di tích trong không gian ba chiều. Chọn Một người để tham quan một mình, hoặc Nhiều người để cùng tham quan với bạn bè qua mạng.
Khi tham quan:
- Phím mũi tên lên, xuống: đi tới, đi lui.
- Phím mũi tên trái, phải: quay sang trái, sang phải.
- Page Up, Page Down: nhìn lên, nhìn xuống.
- Giữ phím Ctrl và kéo chuột để nhìn quanh. Khi con trỏ thành hình bàn tay, bấm chuột trái để đọc thông tin về công trình.
- Tab: hiện bản đồ. Esc: xem hướng dẫn, rồi Esc lần nữa để quay lại.
- Phím + và -: phóng to, thu nhỏ khung hình. F1: đổi cách lọc ảnh. F5, F6: đổi chế độ màn hình. F7, F8: đổi trình vẽ 3D.
- Khi tham quan cùng bạn bè: Enter để gõ một câu trò chuyện, Enter lần nữa để gửi.
Chọn Tìm hiểu để đọc về lịch sử, kiến trúc và truyền thống học tập của di tích. Nút Cấu hình cho phép chọn chế độ hiển thị phù hợp với máy tính của bạn.
Chúc quý khách có một chuyến tham quan thú vị!)";
}

// Names the same keys as HelpVi, while the choices such as Tour, Learn and Setup appear under
// their English names. Whoever renames one of them has to correct it here and in the Vietnamese
// help.
std::string HelpEn() {
    // Quotation marks and apostrophes in English text must stay ASCII too, since EncodeTcvn3 knows
    // no curly ones. The raw string ends at the first closing bracket followed by a double quote,
    // so that pair must not occur inside the text.
    return R"(How to use this CD
Choose Tour to visit the site in three dimensions. Choose One visitor to walk alone, or Shared visit to walk together with friends over a network.
While visiting:
- Up and Down arrows: walk forward and back.
- Left and Right arrows: turn left and right.
- Page Up, Page Down: look up and down.
- Hold Ctrl and drag the mouse to look around. When the cursor becomes a hand, click the left button to read about the building.
- Tab: show the map. Esc: show the help, and Esc again to go back.
- Keys + and -: enlarge or reduce the view. F1: change the texture filtering. F5, F6: change the display mode. F7, F8: change the 3D driver.
- In a shared visit: Enter to type a chat line, Enter again to send it.
Choose Learn to read about the history, the architecture and the tradition of learning of the site. The Setup button lets you choose the display quality that suits your computer.
Enjoy your visit!)";
}

}  // namespace mkcd
