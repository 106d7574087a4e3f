// The CD's texts, original and about the fictional site; see media_texts.h.
// Vietnamese is written in NFC UTF-8 and must stay inside TCVN3: capitals
// with tone marks have no code there, so no sentence starts with one.
#include "tools/mkcd/media_texts.h"

#include "tools/mkcd/catalog.h"

namespace mkcd {

namespace {

struct KindText {
    const char* kind;
    const char* vi;
    const char* en;
};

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

const KindText kOther = {"", "Công trình là một phần của quần thể di tích Kelmora, được trùng tu nhiều lần qua các thời kỳ.",
                         "This building is part of the Kelmora heritage site and has been restored many times over the "
                         "centuries."};

const KindText& ForKind(const std::string& kind) {
    for (const auto& k : kKinds)
        if (kind == k.kind) return k;
    return kOther;
}

const char* const kClosingVi =
    "Di tích Kelmora là nơi thờ người thầy và là trường học đầu tiên của vùng. Xin quý khách giữ gìn cảnh quan và không "
    "chạm vào hiện vật.";
const char* const kClosingEn =
    "The Kelmora site honours the teacher and was the first school of the region. Visitors are kindly asked to keep the "
    "grounds clean and not to touch the exhibits.";

// The laureates a stele lists: names made from common syllables, chosen by
// the stele's id so that every stele has its own list.
std::string Laureates(uint32_t id) {
    static const char* const kFamily[] = {"Lê", "Trần", "Phạm", "Vũ", "Đỗ", "Bùi", "Đặng", "Hoàng", "Ngô", "Dương"};
    static const char* const kMiddle[] = {"Văn", "Đình", "Hữu", "Quang", "Công", "Như", "Đức"};
    static const char* const kGiven[] = {"An", "Bình", "Hòa", "Khang", "Minh", "Phúc", "Tâm", "Thành", "Trung", "Vĩnh", "Lộc", "Nghĩa"};
    std::string s;
    uint32_t h = id * 2654435761u;
    const int count = 4 + int(id % 4);
    for (int i = 0; i < count; ++i) {
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        s += std::string(i ? ", " : "") + kFamily[h % 10] + " " + kMiddle[(h / 10) % 7] + " " + kGiven[(h / 70) % 12];
    }
    return s + ".";
}

}  // namespace

std::vector<InfoEntry> InfoEntries(const Catalog& catalog) {
    std::vector<InfoEntry> out;
    for (const Catalog::Info& info : catalog.infos) {
        InfoEntry e;
        e.id = int(info.id);
        e.english = info.id % 5 == 0;
        const KindText& k = ForKind(info.kind);
        // Paragraphs end with one line end: the text view adds the blank line.
        if (e.english) {
            e.parts = {info.nameEn + "\n", info.detailEn + " " + k.en + "\n"};
            if (info.kind == "stele") e.parts.push_back("Laureates: " + Laureates(info.id) + "\n");
            e.parts.push_back(kClosingEn);
        } else {
            e.parts = {info.nameVi + "\n", info.detailVi + " " + k.vi + "\n"};
            if (info.kind == "stele") e.parts.push_back("Những người đỗ: " + Laureates(info.id) + "\n");
            e.parts.push_back(kClosingVi);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string NarrationVi(const std::string& placeVi, const std::string& detailVi) {
    std::string s = "Đây là " + placeVi + " của di tích Kelmora.";
    if (!detailVi.empty()) s += " " + detailVi;
    return s;
}

std::vector<TextPage> TextPages() {
    std::vector<TextPage> pages;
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
Những ghi chép sớm nhất về Kelmora còn lại đến nay là một tấm bia nhỏ dựng năm thứ ba sau khi đền được xây. Bia kể rằng nhà vua đã chọn khu đất bên hồ vì nơi đây có thế đất cao ráo, phía trước là nước, phía sau là rừng cây, đúng như lời các thầy địa lý mong muốn cho một nơi dạy học. Người ta cũng chọn ngày khởi công theo lịch của trời đất, và mời những người thợ giỏi nhất kinh thành về làm.
Thời ấy, ngôi đền chỉ có ba gian, cột tròn bằng gỗ, nền đắp bằng đất nện. Trước đền có một sân nhỏ lát gạch, hai bên trồng hai hàng cau. Mỗi khi có lễ lớn, các quan trong triều về đây dâng hương, và học trò đứng thành hàng dài dọc theo bờ hồ để chờ được vào lễ.
Sang thế kỷ mười hai, nhà trường được mở rộng. Triều đình cho dựng thêm nhà giảng, nhà ở cho thầy và hai dãy nhà cho học trò trọ học. Số học trò tăng dần từ vài chục lên đến hàng trăm người. Theo lệ, mỗi làng trong vùng được cử một người có học lực tốt nhất đến học, và làng có nghĩa vụ góp gạo nuôi người đó trong suốt thời gian học.
Trong thế kỷ mười ba, đất nước nhiều lần phải chống lại giặc ngoại xâm. Có những năm khu đền bị bỏ hoang, học trò phải tản về quê, thầy giáo đem sách vở đi cất giấu trong các hang đá. Khi hòa bình trở lại, những cuốn sách ấy được mang về, và việc dạy học lại tiếp tục như cũ. Người ta kể rằng có những cuốn sách đã được chôn trong chum sành suốt hai mươi năm mà vẫn còn đọc được.
Thế kỷ mười lăm là thời kỳ hưng thịnh nhất của di tích. Nhà vua ra lệnh khắc tên những người đỗ đạt vào bia đá, để khuyến khích người học và để đời sau noi theo. Tấm bia đầu tiên được dựng vào năm ấy, và từ đó, sau mỗi khoa thi lại có thêm một tấm bia mới. Cũng trong thời kỳ này, gác cổng được dựng lại bằng gạch, và giếng vuông được xây kè đá xung quanh.
Mỗi tấm bia là một tác phẩm nghệ thuật. Trán bia chạm hình mặt trời, mây và rồng; diềm bia chạm hoa cúc và dây leo. Lưng rùa đội bia được tạc từ một khối đá nguyên, đầu rùa ngẩng cao, mắt nhìn về phía giếng. Qua hình dáng của những con rùa, người ta có thể đoán được bia được dựng vào thời nào: rùa thời sớm thì thon nhỏ, rùa thời muộn thì to và nặng nề hơn.
Đến thế kỷ mười tám, di tích bị hư hại nặng trong một trận hỏa hoạn. Lửa bắt đầu từ nhà bếp của học trò rồi lan sang dãy nhà ngang, thiêu rụi cả kho sách. Chỉ có điện chính và các tấm bia đá là còn đứng vững. Sau trận cháy ấy, các quan địa phương đã quyên góp để dựng lại, và lần này họ cho làm tường gạch ngăn lửa giữa các khu nhà.
Những tấm ảnh đầu tiên về di tích được chụp vào đầu thế kỷ hai mươi. Trong ảnh, mái điện chính đã xô lệch, cỏ mọc đầy trên sân, nhưng hàng bia vẫn còn nguyên vẹn. Nhờ những tấm ảnh ấy mà các kiến trúc sư sau này đã biết được hình dáng xưa của nhiều công trình đã mất, từ mái gác cổng cho đến hàng lan can quanh hồ.
Giữa thế kỷ hai mươi, nhà nước đã xếp hạng di tích và cho tu sửa nhiều lần. Lần trùng tu lớn nhất kéo dài gần mười năm. Các nhà khảo cổ đã đào thám sát dưới nền nhà hậu và tìm thấy dấu vết móng nhà cũ, những mảnh ngói trang trí và cả một chiếc chuông đồng nhỏ. Những hiện vật này nay được trưng bày trong nhà hậu cho du khách xem.
Trong số những người từng học ở Kelmora có nhiều nhà thơ, nhà sử học và thầy thuốc nổi tiếng. Có người soạn bộ sử đầu tiên của vương quốc, có người viết sách dạy cách trồng lúa và đắp đê, có người làm thuốc chữa bệnh cho dân nghèo không lấy tiền. Tên tuổi của họ gắn liền với lịch sử của cả vùng, và nhiều làng vẫn lập đền thờ những người thầy ấy.
Các vị quan đứng đầu nhà trường thường là những người học rộng và đức độ. Một vị trong số đó đã dâng lên nhà vua bản tấu xin giảm thuế cho các làng bị lụt, và vì thế bị cách chức. Học trò thương thầy, cùng nhau dựng một ngôi nhà nhỏ bên hồ để thầy ở và tiếp tục dạy học cho đến cuối đời.
Ngày nay, ban quản lý di tích vẫn tiếp tục công việc nghiên cứu. Các văn bản cổ được dịch và in thành sách, các tấm bia được dập lại trên giấy dó để lưu giữ. Mỗi năm, những buổi nói chuyện về lịch sử di tích được tổ chức cho học sinh và du khách, để câu chuyện của Kelmora được kể tiếp cho những thế hệ mai sau.
Trong thời kỳ chiến tranh giữa thế kỷ hai mươi, dân làng đã chôn các tấm biển gỗ và chiếc chuông đồng xuống đất để giữ cho khỏi bom đạn. Khi hòa bình lập lại, họ đào lên và treo về chỗ cũ. Cũng trong những năm ấy, các lớp học của làng được dời vào nhà hậu, và tiếng trẻ con đọc bài lại vang lên trong di tích sau nhiều năm vắng lặng.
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
The earliest record of Kelmora that survives is a small stele set up in the third year after the temple was built. It tells that the king chose the land beside the pond because it lay high and dry, with water in front and woods behind, just as the geomancers wished for a place of learning. The day to begin the work was chosen by the calendar, and the finest carpenters of the capital were called to build it.
In those days the temple had only three bays, round wooden columns and a floor of rammed earth. Before it lay a small brick court with two rows of areca palms. At the great ceremonies the officials of the court came to burn incense, and the pupils stood in a long line along the bank of the pond waiting to be let in.
In the twelfth century the school grew. The court added a lecture hall, a house for the teacher and two rows of lodgings for the pupils. Their number rose from a few dozen to several hundred. By custom every village of the region sent its best scholar, and the village had to give rice to feed him for as long as he studied.
In the thirteenth century the country had to fight off invaders more than once. In some years the temple stood empty, the pupils went home and the teachers hid the books in caves in the hills. When peace came back the books were brought home again and the lessons went on as before. It is said that some books had been buried in stoneware jars for twenty years and could still be read.
The fifteenth century was the golden age of the site. The king ordered the names of the laureates to be carved in stone, to encourage learning and to give later generations an example. The first stele was set up that year, and after every examination another one followed. In the same period the gate pavilion was rebuilt in brick and the square well was given its stone rim.
Every stele is a work of art. Its top is carved with the sun, clouds and dragons, its border with chrysanthemums and climbing plants. The tortoise that carries it is cut from a single block of stone, its head raised and its eyes turned towards the well. From the shape of the tortoises one can tell when a stele was made: the early ones are slender, the later ones larger and heavier.
In the eighteenth century a fire did great damage. It began in the pupils' kitchen, spread to the side houses and burnt the whole library. Only the main hall and the stone steles survived. The local officials collected money to rebuild, and this time they had brick fire walls raised between the buildings.
The first photographs of the site were taken at the beginning of the twentieth century. They show the roof of the main hall sagging and grass all over the courts, but the rows of steles still whole. Thanks to these pictures later architects knew the old form of many lost buildings, from the roof of the gate pavilion to the balustrade round the pond.
In the middle of the twentieth century the state listed the site and restored it several times. The largest restoration took almost ten years. Archaeologists dug beneath the floor of the rear hall and found the footings of older buildings, pieces of decorated roof tiles and a small bronze bell. These finds are now shown to visitors in the rear hall.
Among those who studied at Kelmora were many famous poets, historians and physicians. One wrote the first chronicle of the kingdom, another a book on growing rice and building dikes, another made medicines for the poor and took no money for them. Their names belong to the history of the whole region, and many villages still keep temples to those teachers.
The heads of the school were usually men of wide learning and upright character. One of them sent the king a petition to lower the taxes of the flooded villages and lost his post for it. His pupils, who loved him, built him a small house beside the pond, where he lived and went on teaching until the end of his life.
Today the board of the site carries on the research. Old documents are translated and printed as books, and the steles are copied onto paper by rubbing so that their texts are kept safe. Every year talks on the history of the site are given for pupils and visitors, so that the story of Kelmora is told on to the generations to come.
During the war in the middle of the twentieth century the villagers buried the wooden boards and the bronze bell to keep them safe from the bombs. When peace returned they dug them up and hung them back in their places. In the same years the village classes moved into the rear hall, and children reading their lessons aloud were heard at the site again after many silent years.
This CD takes you through the site in three dimensions, gate after gate and court after court, like a visitor strolling among its old trees.)"});
    pages.push_back({"Kientruc.txt",
R"(Kiến trúc
Quần thể di tích Kelmora được bố cục theo một trục thẳng hướng bắc nam, từ hồ sen ở phía trước đến nhà hậu ở cuối cùng. Tường gạch bao quanh chia khu di tích thành năm lớp sân, mỗi lớp có một ý nghĩa riêng, như những bước đi của người học trò trên con đường tìm đến tri thức.
Lớp thứ nhất bắt đầu từ cổng chính. Cổng có ba lối đi, lối giữa rộng và cao hơn, dành cho những ngày lễ. Hai bên là hai cổng phụ, mở ra con đường lát gạch dẫn vào lớp sân thứ hai.
Giữa lớp sân thứ hai là gác cổng, một công trình hai tầng tám mái, bốn mặt có cửa sổ tròn. Gác được dựng trên bốn trụ gạch cao, bên trên là sàn gỗ và bộ khung cột lim. Nhìn từ xa, những góc mái cong vút của gác in bóng xuống mặt hồ như một bông sen đang nở.
Lớp sân thứ ba có giếng vuông nằm ở chính giữa. Hai bên giếng là hai dãy nhà bia, mỗi dãy có mười một gian. Các tấm bia được đặt thành hàng, mặt quay vào giếng, để ánh sáng phản chiếu từ mặt nước chiếu lên những dòng chữ khắc.
Lớp thứ tư là khu điện chính, dựng trên một nền đất cao, có bậc đá dẫn lên. Điện có chín gian, hai chái, bộ mái lợp ngói mũi hài, bờ nóc đắp đôi rồng chầu. Bên trong, hàng cột lim đen bóng đỡ những vì kèo chạm trổ hoa lá. Phía trước điện là lầu chuông và lầu trống.
Lớp cuối cùng là nhà hậu và hai dãy nhà ngang, nơi xưa kia là trường học. Khoảng sân ở đây yên tĩnh hơn, trồng nhiều cây lâu năm tỏa bóng mát.
Trên các đầu dư và kẻ chuyền, người thợ xưa chạm hình rồng, phượng và hoa lá rất kỹ lưỡng. Có những chi tiết nhỏ ẩn sau xà ngang, phải nhìn thật gần mới thấy. Mái đền cong vút, trông từ xa như cánh chim đang bay, còn gõ vào cột lim thì nghe tiếng vang trầm.
Trước khi vào cổng chính, du khách đi qua hồ sen hình chữ nhật, bốn bờ xây bằng gạch, quanh hồ có lan can thấp. Người xưa gọi hồ là tấm gương soi của di tích, vì mặt nước phản chiếu cả bầu trời và mái cổng. Mùa hè, sen nở kín mặt hồ, hương thơm bay vào tận sân trong. Nước hồ được dẫn từ một con mương nhỏ, chảy đều suốt bốn mùa để hồ không bao giờ cạn.
Cổng chính được xây bằng gạch, trát vữa vôi, hai tầng mái. Trên đỉnh cổng có đắp hai con rồng chầu vào mặt trời. Cánh cổng làm bằng gỗ dày, mỗi cánh cần hai người mới đẩy được. Trên xà cổng treo một tấm biển lớn ghi tên di tích bằng chữ cổ, nét chữ do một vị đại khoa viết vào thế kỷ mười lăm.
Gạch của di tích được nung ở một làng gốm bên sông, cách đó nửa ngày đường. Mỗi viên gạch đều có in dấu của lò nung, nhờ đó các nhà nghiên cứu biết được gạch được làm vào thời nào. Có những viên gạch còn ghi cả tên người thợ và năm làm, được đặt ở những chỗ khuất như chân tường hay dưới bậc thềm.
Gác cổng là công trình đẹp nhất của di tích. Tầng dưới là bốn trụ gạch vuông, giữa có lối đi lát đá. Tầng trên là một gian nhà gỗ nhỏ, bốn mặt mở cửa sổ tròn nhìn ra bốn phía. Người xưa lên đây để ngắm trăng và bình văn. Tám góc mái cong lên như tám đầu rồng, mỗi góc treo một chiếc chuông nhỏ, gió thổi qua lại nghe tiếng leng keng.
Bộ khung của các công trình gỗ được dựng theo lối cổ truyền, không dùng một chiếc đinh sắt nào. Các cấu kiện được nối với nhau bằng mộng và chốt gỗ, nhờ thế mà có thể tháo ra và lắp lại khi cần sửa chữa. Cột được kê trên chân tảng bằng đá, không chôn xuống đất, để hơi ẩm không làm mục chân cột.
Hai dãy nhà bia là những ngôi nhà mở, không có tường, chỉ có hàng cột đỡ mái. Nhờ vậy ánh sáng và gió có thể lùa vào, giữ cho đá luôn khô ráo. Mái nhà bia thấp và rộng, vươn xa ra ngoài để che mưa hắt. Nền nhà được lát gạch vuông, cao hơn mặt sân một bậc, xung quanh có rãnh thoát nước.
Giếng vuông nằm giữa hai dãy nhà bia là trung tâm của cả quần thể. Thành giếng xây bằng đá xanh, cao ngang đầu gối. Người xưa tin rằng nước giếng trong là dấu hiệu của một nền học vấn trong sáng, nên mỗi năm giếng được nạo vét một lần vào trước mùa thi.
Nền đất của khu điện chính được đắp cao bằng đất trộn gạch vụn, nện chặt từng lớp. Bậc thềm bằng đá, hai bên có tay vịn hình rồng uốn lượn. Đứng trên thềm nhìn xuống, du khách thấy toàn bộ các lớp sân phía trước, đến tận cổng chính và hồ sen ở xa.
Mái điện chính lợp hai lớp ngói. Lớp dưới là ngói phẳng, lớp trên là ngói mũi hài xếp chồng lên nhau như vảy cá. Giữa hai lớp có một lớp vữa mỏng giúp giữ ngói khi có gió to. Các đầu đao được đắp bằng vữa vôi trộn mật mía, rất bền, có chỗ đã đứng vững qua ba trăm năm.
Bên trong điện, ánh sáng rất dịu. Những ô cửa gỗ chỉ mở hé, để lọt vào vài vệt nắng chiếu lên bàn thờ. Hương án đặt ở gian giữa, sơn son thếp vàng, chạm hình hoa sen và chim hạc. Hai bên là những bộ câu đối sơn mài, chữ thếp vàng trên nền đỏ thẫm.
Lầu chuông và lầu trống đứng đối xứng hai bên sân trước điện. Chiếc chuông đồng được đúc vào thế kỷ mười bảy, cao gần bằng người, tiếng ngân xa đến mấy dặm. Chiếc trống có mặt làm bằng da trâu, tang bằng gỗ mít. Ngày xưa, tiếng trống báo giờ học, tiếng chuông báo giờ lễ.
Khu nhà hậu có kiến trúc giản dị hơn. Nhà hậu có năm gian, tường gạch, cửa gỗ bức bàn. Hai dãy nhà ngang chạy dọc hai bên sân, mỗi dãy có bảy gian, xưa kia là nơi học trò ở và học. Sân được lát gạch đỏ, giữa sân đặt một lư hương lớn bằng đá, xung quanh trồng cây hoa đại và cây ngọc lan.
Cây xanh là một phần không thể thiếu của kiến trúc di tích. Những cây đa, cây muỗm và cây sấu được trồng theo hàng dọc tường bao, tạo bóng mát và che chở các công trình khỏi gió bão. Trong vườn sau có những gò đất nhỏ trồng thông, gợi nhớ hình ảnh những ngọn núi trong tranh cổ.
Khi trùng tu, các kiến trúc sư đã cố gắng giữ lại nhiều nhất những cấu kiện cũ. Những chiếc cột còn tốt được giữ nguyên, chỗ mục được thay bằng gỗ cùng loại. Ngói cũ được tháo xuống, rửa sạch và lợp lại. Nhờ vậy, du khách ngày nay vẫn có thể chạm tay vào những cây cột đã đứng đó hàng trăm năm.
Màu sắc của di tích rất hài hòa với thiên nhiên. Tường gạch để trần có màu đỏ sẫm, mái ngói đã ngả màu nâu xám vì rêu phong. Cột gỗ được quét một lớp dầu trong, giữ nguyên vân gỗ. Chỉ ở những nơi thờ tự, các mảng sơn son thếp vàng mới được dùng, làm nổi bật chốn tôn nghiêm giữa khung cảnh giản dị.
Các cửa sổ của nhà giảng và nhà ngang có song gỗ tiện tròn, đặt thưa để ánh sáng chiếu vào bàn học. Dưới mái hiên, người ta treo những tấm mành tre có thể cuốn lên hay thả xuống tùy theo nắng mưa. Mùa hè, mành được thả xuống để giữ mát; mùa đông, cửa được đóng kín và trong nhà đốt lò than nhỏ.
Hệ thống thoát nước của di tích được tính toán rất khéo. Nước mưa từ mái chảy xuống những rãnh gạch quanh nền nhà, rồi theo các cống ngầm dưới sân chảy ra hồ sen. Nhờ vậy, dù mưa lớn đến đâu, sân cũng không bị ngập, và hồ sen luôn có nước trong. Một số đoạn cống cũ vẫn còn dùng được đến ngày nay.
Những con đường trong di tích đều lát gạch, cao hơn mặt cỏ một chút. Đường chính chạy thẳng theo trục giữa, từ cổng chính qua gác cổng, giếng vuông đến tận điện chính. Hai bên có những lối nhỏ đi vòng qua các nhà bia và dẫn vào vườn sau. Đi hết các lối ấy, du khách sẽ thấy mỗi góc của di tích đều có một vẻ đẹp riêng.
Người thợ cả của lần dựng lại điện chính vào thế kỷ mười tám còn để lại một cuốn sổ ghi chép. Trong đó ông ghi số cột, số kèo, số ngói cần dùng, và cả những lời dặn cho thợ học việc: chọn gỗ vào mùa khô, ngâm gỗ dưới bùn một năm trước khi đẽo, và không bao giờ dựng cột vào ngày mưa. Cuốn sổ ấy nay là một tài liệu quý cho những người làm công việc trùng tu.
Vật liệu chính của di tích là gỗ lim, gạch nung, đá xanh và ngói đất nung. Các mảng chạm khắc trên gỗ và đá mang phong cách của nhiều thời kỳ khác nhau, cho thấy di tích đã được tu bổ liên tục qua hàng trăm năm.)",
R"(Architecture
The Kelmora complex is laid out along one straight north-south axis, from the lotus pond in front to the rear hall at the very end. Brick walls divide the site into five courts, each with its own meaning, like the steps of a pupil on the way to knowledge.
The first court begins at the main gate. The gate has three passages; the middle one, wider and higher, is kept for the ceremonies. Two side gates open onto the brick path that leads into the second court.
In the middle of the second court stands the gate pavilion, a building of two storeys and eight roofs with round windows on its four sides. It rests on four tall brick piers carrying a wooden floor and a frame of ironwood columns. Seen from afar, the upswept corners of its roofs are mirrored in the pond like an opening lotus flower.
The third court has the square well at its centre. On each side of the well stands a stele house of eleven bays. The steles are set in rows facing the well, so that the light reflected from the water falls on their carved lines.
The fourth court holds the main hall, raised on a high terrace reached by stone steps. The hall has nine bays and two wings under a roof of curved tiles, its ridge crowned by two dragons. Inside, rows of dark polished ironwood columns carry trusses carved with flowers and leaves. The bell pavilion and the drum pavilion stand in front of the hall.
The last court holds the rear hall and the two side houses, which were once the school. It is quieter here, shaded by many old trees.
On the brackets and beams the old carpenters carved dragons, phoenixes, flowers and leaves with great care. Some small details hide behind the cross beams and can only be seen from close by. The temple roof curves up like the wings of a bird in flight, and an ironwood column knocked by hand answers with a deep sound.
Before the main gate the visitor passes the rectangular lotus pond, its four banks built of brick and fenced by a low parapet. The builders called the pond the mirror of the site, for its water reflects the whole sky and the roofs of the gate. In summer the lotus covers the water and its scent drifts into the inner courts. The pond is fed by a small channel that flows in every season, so that it never runs dry.
The main gate is built of brick rendered with lime mortar and has two tiers of roofs. On its top two dragons face a sun. The doors are of thick timber, and each leaf takes two people to push. A great board above the passage bears the name of the site in old characters, written by a famous laureate in the fifteenth century.
The bricks of the site were fired in a potters' village on the river, half a day's journey away. Each brick bears the stamp of its kiln, so that researchers can tell when it was made. Some even carry the name of the maker and the year, and were laid in hidden places such as the foot of a wall or under a step.
The gate pavilion is the finest building of the site. Its lower storey is four square brick piers with a stone-paved passage between them. Its upper storey is a small wooden room with round windows looking out on all four sides. In the old days people climbed up here to watch the moon and to judge essays. Its eight roof corners curl up like the heads of eight dragons, and from each hangs a small bell that rings when the wind blows.
The timber frames are raised in the traditional way, without a single iron nail. The members are joined with mortises, tenons and wooden pegs, so that they can be taken apart and put back together for repair. The columns stand on stone bases instead of being sunk in the ground, so that damp does not rot their feet.
The two stele houses are open halls without walls, only rows of columns under the roof. Light and wind pass through them and keep the stone dry. Their roofs are low and wide and reach far out to keep off driving rain. The floors are of square tiles, one step above the court, with a drain all round.
The square well between the two stele houses is the heart of the whole complex. Its rim is built of blue stone, knee-high. The old scholars believed that clear water in the well was a sign of clear learning, so the well was cleaned once a year, before the examination season.
The terrace of the main hall was raised from earth mixed with broken brick, rammed hard layer by layer. The steps are of stone, with balustrades in the form of winding dragons on either side. From the top of the steps the visitor sees all the courts below, as far as the main gate and the lotus pond in the distance.
The roof of the main hall has two layers of tiles: flat tiles below, and above them curved tiles laid over one another like the scales of a fish. A thin bed of mortar between the layers holds them in strong winds. The upturned corners are modelled in lime mortar mixed with molasses, which is very hard; some have stood for three hundred years.
Inside the hall the light is soft. The wooden doors are left only half open and let in a few rays of sun that fall on the altar. The incense table stands in the middle bay, lacquered red and gilded, carved with lotus flowers and cranes. On either side hang pairs of lacquered parallel sentences, their characters gilded on deep red.
The bell pavilion and the drum pavilion stand on either side of the court before the hall. The bronze bell was cast in the seventeenth century; it is almost as tall as a man and can be heard miles away. The drum has a head of buffalo hide and a body of jackfruit wood. In the old days the drum called the hours of study and the bell the hours of ceremony.
The rear court is built more simply. The rear hall has five bays, brick walls and wooden panel doors. The two side houses run along the court, seven bays each, and were once where the pupils lived and studied. The court is paved in red brick, with a large stone incense burner in the middle, surrounded by frangipani and magnolia trees.
Trees are a part of the architecture of the site. Banyans, mango trees and dracontomelon trees stand in rows along the outer walls, giving shade and sheltering the buildings from storms. In the rear garden small mounds planted with pines recall the mountains of old paintings.
In the restorations the architects tried to keep as many old members as they could. Sound columns were kept as they were, and rotten parts were replaced with timber of the same kind. The old tiles were taken down, washed and laid again. So the visitor of today can still touch columns that have stood there for hundreds of years.
The colours of the site are in harmony with nature. The bare brick walls are dark red, and the tiles have turned grey and brown with moss. The wooden columns are given a clear oil that keeps the grain of the wood. Only in the places of worship are red lacquer and gold used, marking out the sacred places within a plain setting.
The windows of the lecture hall and the side houses have turned wooden bars, set wide apart so that light falls on the desks. Under the eaves hang bamboo blinds that can be rolled up or let down as the sun and the rain require. In summer they are let down to keep the rooms cool; in winter the doors are shut and a small charcoal brazier burns inside.
The drainage of the site was planned with great skill. Rain from the roofs runs into brick gutters round the buildings and from there through culverts under the courts into the lotus pond. However heavy the rain, the courts do not flood and the pond always has clear water. Some stretches of the old culverts still work today.
All the paths of the site are paved with brick, a little above the grass. The main path runs straight along the axis, from the main gate through the gate pavilion and past the well to the main hall. Smaller paths go round the stele houses and lead into the rear garden. Walking all of them, the visitor finds that every corner of the site has a beauty of its own.
The master carpenter of the rebuilding of the main hall in the eighteenth century left a notebook. In it he recorded how many columns, trusses and tiles were needed, and also advice for his apprentices: choose timber in the dry season, soak it in mud for a year before cutting it, and never raise a column on a rainy day. The notebook is now a precious guide for those who restore the site.
The site is built mostly of ironwood, fired brick, blue stone and terracotta tiles. Its carvings in wood and stone show the styles of many periods, proof that the site has been cared for without pause for hundreds of years.)"});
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
Muốn vào học ở Kelmora, người học trò phải qua một kỳ khảo hạch ở làng. Các cụ trong làng ra đề, thường là một bài văn ngắn và mấy câu hỏi về sách cổ. Người nào làm bài hay nhất được làng cử đi, được làng góp tiền may áo mới và sắm sửa bút mực. Ngày lên đường, cả làng ra tận đầu đình tiễn đưa.
Khi đến trường, học trò mới phải làm lễ ra mắt thầy. Lễ vật rất giản dị, chỉ là một nắm hương, một đĩa trầu cau và một bài thơ tự làm. Thầy đọc bài thơ để biết sức học của trò, rồi xếp trò vào lớp thích hợp. Từ ngày ấy, trò gọi thầy là thầy suốt đời, dù sau này có làm đến chức quan lớn.
Chương trình học kéo dài nhiều năm. Những năm đầu, học trò học thuộc các sách vỡ lòng, tập viết chữ cho đẹp và ngay hàng. Những năm sau, họ học sử, học thơ, học cách làm các loại văn bài dùng trong thi cử. Những người học giỏi nhất còn được học thêm cả thiên văn, địa lý và phép tính.
Mỗi buổi sáng, thầy giảng một đoạn sách, rồi gọi từng người đứng lên giải nghĩa. Ai trả lời sai phải chép lại đoạn sách ấy mười lần. Ai trả lời hay được thầy khen trước cả lớp, và đó là phần thưởng quý nhất đối với người học trò.
Buổi bình văn hằng tháng là dịp vui nhất của nhà trường. Học trò nộp bài từ hôm trước, thầy chấm và chọn ra những bài hay nhất. Đến ngày bình văn, người viết bài được mời lên gác cổng đọc to bài của mình, giọng ngân nga theo lối xưa. Những câu văn đẹp được cả trường chép lại và truyền tay nhau đọc.
Đời sống của học trò rất thanh đạm. Bữa ăn thường chỉ có cơm, rau và một ít cá khô. Mùa đông lạnh, họ ngồi học bên bếp lửa, chia nhau một tấm chăn mỏng. Nhiều người phải làm thêm để có tiền mua giấy mực: chép sách thuê, dạy chữ cho trẻ con trong làng, hay viết câu đối vào dịp tết.
Tình bạn giữa những người cùng học thường bền chặt suốt đời. Họ cùng đi thi, cùng chờ kết quả, và nếu ai đó gặp khó khăn, những người khác sẵn lòng giúp đỡ. Có những đôi bạn học sau này cùng làm quan một triều, vẫn giữ thói quen gửi thơ cho nhau mỗi dịp xuân về.
Kỳ thi lớn diễn ra ở kinh thành, kéo dài nhiều ngày. Thí sinh phải mang theo lều chõng, nghiên bút và đồ ăn, ngồi làm bài từ sáng sớm đến tối mịt. Đề thi gồm nhiều phần: kinh nghĩa, thơ phú, chiếu biểu và văn sách. Chỉ những người vượt qua tất cả các phần mới được vào kỳ thi cuối cùng trước sân điện.
Ngày yết bảng, cả kinh thành đổ ra xem. Tên những người đỗ được viết lên tấm bảng lớn treo trước cổng. Có người reo mừng, có người lặng lẽ ra về, hẹn ba năm sau sẽ thi lại. Những người đỗ được vua ban yến, ban mũ áo, và được đi xem vườn thượng uyển, một vinh dự mà cả đời người ta không quên.
Tục vinh quy bái tổ là niềm tự hào của cả làng. Người đỗ đạt trở về quê trên kiệu, có cờ quạt và phường nhạc đi trước. Dân làng bày hương án dọc đường, trẻ con chạy theo reo hò. Về đến làng, người ấy vào đình lễ tạ thần, rồi về nhà lạy cha mẹ và thầy học cũ.
Không phải ai học ở Kelmora cũng ra làm quan. Nhiều người trở về làng làm thầy đồ, làm thầy thuốc, hay làm người viết văn tế, văn bia cho làng. Chính họ đã đem cái chữ và lối sống của người có học đến với mọi miền quê, góp phần làm nên truyền thống hiếu học của cả vùng.
Ngày nay, di tích có một phòng trưng bày về giáo dục xưa. Du khách có thể xem những cuốn sách chép tay, những chiếc nghiên mực, ống bút và cả bộ lều chõng của thí sinh. Các em học sinh thường dừng lại rất lâu trước những bài thi cổ, nét chữ nhỏ và đều như in.
Vào dịp đầu xuân, di tích mở lớp dạy viết chữ cho thiếu nhi. Các em được hướng dẫn cách cầm bút lông, cách mài mực và viết những nét đầu tiên. Cuối khóa, những bài viết đẹp nhất được treo trong nhà hậu, ngay dưới bức hoành phi của các bậc đại khoa ngày trước.
Sách vở ngày xưa rất quý. Một bộ sách in từ ván khắc gỗ có giá bằng cả mấy tháng gạo, nên học trò nghèo thường mượn sách của thầy về chép lại. Họ chép cẩn thận từng chữ, không được sai một nét, và đóng thành tập bằng chỉ gai. Nhiều tập sách chép tay như thế còn được lưu giữ đến nay, trên lề còn ghi chú bằng những nét chữ nhỏ xíu của người học.
Các trò chơi của học trò cũng gắn với chữ nghĩa. Vào những buổi chiều rảnh rỗi, họ ngồi dưới gốc cây đối câu, đố chữ, hay thi nhau làm thơ theo một vần cho trước. Người thua phải mời cả bọn một bát nước chè xanh. Những câu đối hay được ghi lại, có câu còn truyền đến ngày nay trong dân gian.
Thầy giáo ở Kelmora không chỉ dạy trong lớp. Vào mùa lụt, thầy dẫn học trò ra đê cùng dân làng chống lũ. Vào mùa gặt, học trò được nghỉ học để về quê giúp gia đình. Thầy dạy rằng người có học phải biết đến nỗi vất vả của người làm ruộng, và phải dùng cái học của mình để giúp đỡ mọi người.
Những năm gần đây, các nhà nghiên cứu đã lập danh sách tất cả những người từng học ở Kelmora mà tên còn ghi lại trong sổ sách. Danh sách có hơn ba nghìn người, đến từ hơn bốn trăm làng. Nhiều gia đình đã tìm thấy tên tổ tiên mình trong đó, và con cháu họ nay vẫn về thăm di tích vào ngày giỗ của thầy.
Một số học trò giỏi còn được giữ lại trường làm trợ giảng. Họ giúp thầy chữa bài cho các em nhỏ, dạy các lớp vỡ lòng và trông nom kho sách. Công việc ấy giúp họ vừa ôn lại những điều đã học, vừa học được cách làm thầy. Nhiều vị đại khoa sau này đều đã từng là trợ giảng ở Kelmora thời trẻ.
Mỗi khi có khoa thi, các gia đình ở kinh thành thường mở cửa cho thí sinh phương xa vào trọ. Họ không lấy tiền, chỉ mong được nghe những câu chuyện về sách vở và về quê hương của người học trò. Nhiều mối thân tình bắt đầu từ những ngày trọ học ấy, có khi kéo dài đến mấy đời con cháu.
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
To enter Kelmora a pupil first had to pass a test in his own village. The elders set the questions, usually a short essay and a few questions on the classics. The one who wrote best was sent, and the village paid for a new robe and for his brushes and ink. On the day he set out, the whole village walked with him to the communal house at its edge to see him off.
On arriving at the school a new pupil made his greeting to the teacher. The offering was simple: a handful of incense, a plate of betel and areca, and a poem of his own. The teacher read the poem to judge what the pupil knew and placed him in the right class. From that day the pupil called him teacher for the rest of his life, however high an office he might later hold.
The course of study lasted many years. In the first years the pupils learnt the primers by heart and practised writing characters neatly and in straight columns. Later they studied history and poetry and learnt to write the kinds of essays the examinations asked for. The best of them went on to astronomy, geography and arithmetic.
Every morning the teacher explained a passage of a book and then called the pupils up one by one to explain its meaning. Whoever answered wrongly had to copy the passage ten times. Whoever answered well was praised before the whole class, and for a pupil that was the finest reward of all.
The monthly reading was the happiest day of the school. The pupils handed in their essays the day before, and the teacher marked them and chose the best. On the day of the reading their writers were asked up to the gate pavilion to read their work aloud, chanting in the old manner. Fine sentences were copied out by the whole school and passed from hand to hand.
The life of a pupil was frugal. A meal was often only rice, vegetables and a little dried fish. In the cold of winter they studied by the fire and shared a thin blanket. Many had to work to pay for paper and ink: copying books for others, teaching the village children their letters, or writing parallel sentences for the new year.
The friendships made among fellow pupils often lasted a lifetime. They went to the examinations together and waited together for the results, and when one of them was in trouble the others were ready to help. Some pairs of friends later served at the same court and still sent each other poems every spring.
The great examination was held in the capital and lasted many days. The candidates brought their own tents and folding beds, ink slabs, brushes and food, and wrote from early morning until late at night. The papers had several parts: the meaning of the classics, poetry and rhymed prose, edicts and memorials, and an essay on policy. Only those who passed every part went on to the final examination in the court of the palace.
On the day the results were posted the whole capital came out to see. The names of the laureates were written on a great board hung before the gate. Some cheered; others went quietly home, resolved to try again in three years. The laureates were given a banquet, a hat and a robe by the king and were taken to see the royal gardens, an honour no one ever forgot.
The return home in glory was the pride of the whole village. The laureate came back in a palanquin, with flags, fans and musicians going before him. The villagers set up incense tables along the road, and children ran after him shouting. In the village he first gave thanks at the communal house, then went home to bow before his parents and his old teacher.
Not everyone who studied at Kelmora became an official. Many went back to their villages as teachers or physicians, or wrote the prayers and the stele texts of their village. It was they who carried letters and the ways of learned people to every corner of the country, and so made the region's tradition of love for learning.
Today the site has a room about education in the old days. Visitors can see hand-copied books, ink slabs, brush holders and even the tent and folding bed of a candidate. Pupils often stop for a long time before the old examination papers, written in small, even characters as if printed.
At the beginning of spring the site holds calligraphy classes for children. They learn how to hold the brush, how to grind the ink and how to make their first strokes. At the end of the course the best pieces are hung in the rear hall, just below the great boards of the laureates of the past.
Books were precious in the old days. A set printed from carved wooden blocks cost as much as several months of rice, so poor pupils borrowed the teacher's books and copied them out. They copied every character with care, not a stroke wrong, and bound the pages with hemp thread. Many such copied books survive, with tiny notes in the margins in the hands of their readers.
Even the games of the pupils were games of letters. On free afternoons they sat under the trees matching verses, setting riddles on characters, or competing to write poems on a given rhyme. The loser treated everyone to a bowl of green tea. The best verses were written down, and some are still repeated in the villages today.
The teachers of Kelmora did not teach only in the classroom. In the flood season the teacher led his pupils to the dikes to help the villagers hold back the water. At harvest time the pupils were sent home to help their families. The teacher taught that a learned man must know the hardships of those who till the fields and use his learning to help others.
In recent years researchers have listed everyone who studied at Kelmora whose name survives in the registers. The list holds more than three thousand names from more than four hundred villages. Many families have found their ancestors there, and their descendants still come to the site on the anniversary of the teacher.
Some of the best pupils stayed on at the school as assistants. They helped the teacher mark the work of the younger pupils, taught the first classes and looked after the library. The work let them go over what they had learnt and learn how to teach. Many later laureates had been assistants at Kelmora when they were young.
In the examination years the families of the capital often opened their houses to candidates from far away. They asked no money, only to hear stories of books and of the candidates' home villages. Many friendships began in those lodgings, some lasting for generations.
The site also hosts the ceremony that honours the best pupils of the year, carrying on the love of learning of earlier generations. We hope that this virtual visit helps young people understand the history of education and love learning all the more.)"});
    return pages;
}

std::string HelpVi() {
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

std::string HelpEn() {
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
