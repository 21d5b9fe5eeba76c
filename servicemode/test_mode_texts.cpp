/*
 * Builds the text file of the service mode, in Japanese or in English, as one Shift-JIS string.
 * categories() sets up the whole table with both languages side by side; serviceLanguageText then
 * writes one of them, category by category, and converts the result. Apart from the category names
 * and the bracketed markers a text has no key, and the forms find it by its place: a line added,
 * dropped or moved shifts those after it in its category. Texts put together at run time live in
 * static deques, because the table holds only pointers.
 */
#include "servicemode/test_mode_texts.h"

#include <cmath>
#include <deque>
#include <vector>

#include "engine/core/text_encoding.h"
#include "game/logic/flow/round_clock.h"

namespace {

// One text in both languages (UTF-8 here, Shift-JIS in the file).
struct Text {
    // Not owned: a pointer has to refer to a literal or to a string in one of the static deques,
    // as the table outlives the function that builds it.
    const char* jp;
    const char* en;
};

struct Category {
    const char* name;
    std::vector<Text> lines;
};

const Text kEmpty = {"", ""};

// 4 rows of 3 columns: button, separator, action.
std::vector<Text> explanation(const char* name, std::vector<std::pair<Text, Text>> rows) {
    std::vector<Text> lines;
    // A push at the end of a deque leaves the strings already in it where they are, so earlier
    // c_str() pointers stay valid; a vector would move them as it grows.
    static std::deque<std::string> markers;  // keeps the marker texts in place
    markers.push_back(std::string("[tag:") + name + "]");
    lines.push_back({markers.back().c_str(), markers.back().c_str()});
    // Fills up or cuts to four rows, so a block is 13 lines for any input: the marker and 4 x 3
    // cells. EXIT gives its marker, one row of button, colon and action, and nine empty lines.
    rows.resize(4, {kEmpty, kEmpty});
    for (const auto& [button, action] : rows) {
        lines.push_back(button);
        lines.push_back(button.jp[0] ? Text{"：", ":"} : kEmpty);
        lines.push_back(action);
    }
    return lines;
}

void append(std::vector<Text>& to, const std::vector<Text>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

const Text kLeverUpDown = {"レバー上下", "Lever up/down"};
const Text kLeverLeftRight = {"レバー左右", "Lever left/right"};
const Text kButton1 = {"ボタン1", "Button 1"};
const Text kStart = {"スタートボタン", "Start button"};
const Text kTest = {"テストボタン", "Test button"};

// The names of categories and markers are what the forms ask for, MONITORTEST_OTHER or COLORBAR
// for instance, so a rename has to be made in the forms too.
std::vector<Category> categories() {
    std::vector<Category> c;
    c.push_back({"YESNO", {{"はい", "YES"}, {"いいえ", "NO"}}});

    std::vector<Text> explane;
    append(explane, explanation("SELECTION", {{kLeverUpDown, {"項目の選択", "Select an item"}},
                                              {kButton1, {"決定", "Enter"}},
                                              {kTest, {"決定", "Enter"}},
                                              {kStart, {"戻る", "Back"}}}));
    append(explane, explanation("VALUE_SELECTION",
                                {{kLeverUpDown, {"項目の選択", "Select an item"}},
                                 {kLeverLeftRight, {"設定の変更", "Change the value"}},
                                 {kButton1, {"設定の変更 / 決定", "Change / enter"}},
                                 {kStart, {"戻る (変更は破棄)", "Back (changes dropped)"}}}));
    append(explane, explanation("NULL", {}));
    append(explane,
           explanation("EXIT_ANY_KEY", {{kButton1, {"戻る", "Back"}}, {kTest, {"戻る", "Back"}}}));
    append(explane,
           explanation("EXIT", {{kTest, {"メインメニューへ戻る", "Back to the main menu"}}}));
    // Named by the pattern that the button leads to: the crosshatch is shown with COLORBAR, and
    // blue, the last one, with CROSS. The names are those in the monitor test's style table.
    const struct {
        const char* name;
        Text next;
    } patterns[] = {
        {"COLORBAR", {"カラーバー", "colour bars"}}, {"WHITE", {"白画面", "white screen"}},
        {"RED", {"赤画面", "red screen"}},           {"GREEN", {"緑画面", "green screen"}},
        {"BLUE", {"青画面", "blue screen"}},         {"CROSS", {"クロスハッチ", "crosshatch"}}};
    static std::deque<std::string> nextTexts;
    for (const auto& p : patterns) {
        nextTexts.push_back(std::string("次へ：") + p.next.jp);
        const char* jp = nextTexts.back().c_str();
        nextTexts.push_back(std::string("Next: ") + p.next.en);
        const char* en = nextTexts.back().c_str();
        append(explane, explanation(p.name, {{kButton1, {jp, en}}, {kStart, {"戻る", "Back"}}}));
    }
    c.push_back({"EXPLANE", explane});

    c.push_back({"MAIN_ITEM_NETWORK",
                 {{"モニターテスト", "MONITOR TEST"},
                  {"I/Oテスト", "I/O TEST"},
                  {"ネットワークテスト", "NETWORK TEST"},
                  {"ネットワーク設定", "NETWORK SETTING"},
                  {"サウンドテスト", "SOUND TEST"},
                  {"システム設定", "SYSTEM SETTINGS"},
                  {"ゲーム設定", "GAME SETTINGS"},
                  {"工場出荷設定", "FACTORY SETTINGS"},
                  {"終了", "EXIT"}}});
    c.push_back(
        {"MAIN_OTHER_NETWORK",
         {{"サービスモード", "SERVICE MODE"},
          {"メインメニュー", "MAIN MENU"},
          {"画面の表示を確認します。", "Checks the picture of the monitor."},
          {"6種類のテスト画面を順に表示します。", "Shows six test patterns in turn."},
          {"スイッチとカードリーダーを確認します。", "Checks the switches and the card readers."},
          {"テストボタンでメインメニューに戻ります。", "The test button returns to this menu."},
          {"ネットワークの接続状態を表示します。", "Shows the state of the network connection."},
          {"再接続を試すことができます。", "A reconnection can be tried from there."},
          {"ネットワークの稼働時間を設定します。", "Sets the network's operating hours."},
          {"", ""},
          {"テスト曲を再生します。", "Plays the test music."},
          {"マスター音量を設定します。", "Sets the master volume."},
          {"コインと筐体の設定を変更します。", "Changes the coin and cabinet settings."},
          {"", ""},
          {"ゲームの難易度などを設定します。", "Changes the difficulty and the rules."},
          {"", ""},
          {"全ての設定を工場出荷時に戻します。", "Restores every setting to its factory value."},
          {"ランキングも消去されます。", "The ranking is cleared as well."},
          {"設定を保存してサービスモードを終了します。",
           "Saves the settings and leaves the service mode."},
          {"", ""}}});

    // Settings forms: the items (name, initial value) and, right after, titles and instructions.
    auto form = [&](const char* items, const char* other, Text title,
                    std::vector<std::pair<Text, std::pair<Text, Text>>> rows) {
        std::vector<Text> itemLines, otherLines = {title, kEmpty};
        for (const auto& [name, help] : rows) {
            itemLines.push_back(name);
            itemLines.push_back(kEmpty);
            otherLines.push_back(help.first);
            otherLines.push_back(help.second);
        }
        c.push_back({items, itemLines});
        c.push_back({other, otherLines});
    };
    // Goes in last in all five forms; the factories of the sound and network tests make their exit
    // item for that last row.
    const std::pair<Text, std::pair<Text, Text>> exitRow = {
        {"終了", "EXIT"},
        {{"メインメニューに戻ります。", "Returns to the main menu."},
         {"変更があれば保存を確認します。", "Asks to save when something changed."}}};
    form("SOUNDTEST_ITEM", "SOUNDTEST_OTHER", {"サウンドテスト", "SOUND TEST"},
         {{{"テスト曲", "TEST MUSIC"},
           {{"ボタン1で再生と停止を切り替えます。", "Button 1 plays and stops it."}, kEmpty}},
          {{"マスター音量", "MASTER VOLUME"},
           {{"音楽と効果音の音量です。", "The volume of music and effects."},
            {"レバー左右で変更します。", "Lever left/right changes it."}}},
          exitRow});
    form("SYSTEMSETTING_ITEM", "SYSTEMSETTING_OTHER", {"システム設定", "SYSTEM SETTINGS"},
         {{{"コイン設定方式", "COIN SETTING TYPE"},
           {{"共通: ネットワークの設定を使います。", "Common: the network's setting is used."},
            {"個別: 下のコイン設定を使います。", "Individual: the coin setting below is used."}}},
          {{"コイン設定", "COIN SETTING"},
           {{"1クレジットに必要なコインの数です。", "Coins needed for one credit."},
            {"コイン設定方式が個別のときに選べます。", "Selectable with the individual type."}}},
          {{"コインシュート", "COIN CHUTE"},
           {{"共通: 両側のコインを共有します。", "Common: both sides share the coins."},
            {"個別: 左右別々に数えます。", "Individual: each side counts its own."}}},
          {{"コンティニュー", "CONTINUE"},
           {{"コンティニューの有無です。", "Whether players may continue."}, kEmpty}},
          {{"デモサウンド", "ATTRACT SOUND"},
           {{"デモ中の音の有無です。", "Whether the attract mode plays sound."}, kEmpty}},
          exitRow});
    // The help for the time limit says that the clock starts at 99, because the values are named
    // by the seconds a round lasts and not by what the clock shows.
    form(
        "GAMESETTING_ITEM", "GAMESETTING_OTHER", {"ゲーム設定", "GAME SETTINGS"},
        {{{"難易度", "DIFFICULTY"},
          {{"コンピュータの強さです。", "Strength of the computer player."}, kEmpty}},
         {{"ダメージ", "DAMAGE LEVEL"},
          {{"攻撃で減る体力の量です。", "How much an attack hurts."}, kEmpty}},
         {{"制限時間", "TIME LIMIT"},
          {{"1ラウンドの時間です。", "Length of one round."},
           {"時計はいつも99から始まります。", "The clock always starts at 99."}}},
         {{"勝利本数 (1人用)", "ROUNDS (1 PLAYER)"},
          {{"1人用で勝利に必要なラウンド数です。", "Rounds to win against the computer."}, kEmpty}},
         {{"勝利本数 (対戦)", "ROUNDS (VERSUS)"},
          {{"対戦で勝利に必要なラウンド数です。", "Rounds to win a versus match."}, kEmpty}},
         {{"イベントモード", "EVENT MODE"},
          {{"大会用の設定です。", "Settings for tournaments."}, kEmpty}},
         {{"ボーナスゲーム", "BONUS GAME"},
          {{"ボーナスステージの有無です。", "Whether the bonus stage is played."}, kEmpty}},
         exitRow});
    form("NETWORKSETTING_ITEM", "NETWORKSETTING_OTHER", {"ネットワーク設定", "NETWORK SETTING"},
         {{{"稼働時間設定", "OPERATING HOURS"},
           {{"ネットワークの稼働時間を使うかどうかです。", "Whether operating hours apply."},
            kEmpty}},
          {{"開始 (時)", "START (HOUR)"},
           {{"稼働を始める時刻です。", "Time the network starts."}, kEmpty}},
          {{"開始 (分)", "START (MINUTE)"},
           {{"稼働を始める時刻です。", "Time the network starts."}, kEmpty}},
          {{"終了 (時)", "END (HOUR)"},
           {{"稼働を終える時刻です。", "Time the network ends."}, kEmpty}},
          {{"終了 (分)", "END (MINUTE)"},
           {{"稼働を終える時刻です。", "Time the network ends."}, kEmpty}},
          {{"終了前の告知 (分)", "NOTICE (MINUTES)"},
           {{"終了の何分前に告知するかです。", "Minutes of notice before the end."}, kEmpty}},
          exitRow});
    form("NETWORKTEST_ITEM", "NETWORKTEST_OTHER", {"ネットワークテスト", "NETWORK TEST"},
         {{{"再接続", "RECONNECT"},
           {{"ボタン1でネットワークに再接続します。", "Button 1 reconnects to the network."},
            kEmpty}},
          exitRow});

    const Text offOn[2] = {{"オフ", "OFF"}, {"オン", "ON"}};
    // Several value lists share a category. A marker line opens each one and its choices follow in
    // order up to the next marker, so a choice inserted in the middle changes the place of the
    // later ones.
    std::vector<Text> system = {{"[Tag:COIN_TYPE]", "[Tag:COIN_TYPE]"},
                                {"共通", "COMMON"},
                                {"個別", "INDIVIDUAL"},
                                {"[Tag:COIN]", "[Tag:COIN]"}};
    static std::deque<std::string> coinTexts;
    // Nine choices, 1 to 9 coins; with the two below the list has eleven, and FREE PLAY is at
    // place 10 counted from 0. Only the first takes the singular in English: 1 COIN 1 CREDIT, 2
    // COINS 1 CREDIT.
    for (int i = 1; i <= 9; ++i) {
        coinTexts.push_back(std::to_string(i) + "コイン 1クレジット");
        const char* jp = coinTexts.back().c_str();
        coinTexts.push_back(std::to_string(i) + (i == 1 ? " COIN 1 CREDIT" : " COINS 1 CREDIT"));
        system.push_back({jp, coinTexts.back().c_str()});
    }
    system.push_back({"1コイン 1クレジット (タイプ2)", "1 COIN 1 CREDIT (TYPE 2)"});
    system.push_back({"フリープレイ", "FREE PLAY"});
    append(system, {{"[Tag:COIN_SHOOT_TYPE]", "[Tag:COIN_SHOOT_TYPE]"},
                    {"共通", "COMMON"},
                    {"個別", "INDIVIDUAL"},
                    {"[Tag:ONOFF]", "[Tag:ONOFF]"},
                    offOn[0],
                    offOn[1]});
    c.push_back({"SYSTEMSETTING_VALUE", system});
    std::vector<Text> game = {{"[Tag:DIFFICULTY]", "[Tag:DIFFICULTY]"}};
    static const char* const kLevels[8][2] = {{"1 (やさしい)", "1 (EASIEST)"},
                                              {"2", "2"},
                                              {"3 (標準)", "3 (NORMAL)"},
                                              {"4", "4"},
                                              {"5", "5"},
                                              {"6", "6"},
                                              {"7", "7"},
                                              {"8 (むずかしい)", "8 (HARDEST)"}};
    for (const auto& l : kLevels) game.push_back({l[0], l[1]});
    append(game, {{"[Tag:DAMAGE_LEVEL]", "[Tag:DAMAGE_LEVEL]"},
                  {"低い", "LOW"},
                  {"標準", "NORMAL"},
                  {"高い", "HIGH"},
                  {"最高", "HIGHEST"},
                  {"[Tag:TIME_LIMIT]", "[Tag:TIME_LIMIT]"}});
    // The time limit is the speed at which the round clock counts its 99 down: each value is
    // named by the length of the round it gives.
    static std::deque<std::string> timeTexts;
    // The place in the list is the speed number, so the loop runs up from 0. With a uint8_t
    // counter kRoundClockSpeeds has to stay below 256, or the loop would not end.
    for (uint8_t speed = 0; speed < kRoundClockSpeeds; ++speed) {
        // The length comes from the game's own round clock, so the texts follow when its speeds
        // change. The cast keeps the fraction for lround: if the rate were 60, 3570 frames would
        // be 59.5 seconds and be named 60, where a whole-number division would give 59.
        const long seconds = std::lround(double(round_clock_frames(speed)) / kGameFramesPerSecond);
        timeTexts.push_back(std::to_string(seconds) + "秒");
        const char* jp = timeTexts.back().c_str();
        timeTexts.push_back(std::to_string(seconds) + " SECONDS");
        game.push_back({jp, timeTexts.back().c_str()});
    }
    append(game, {{"[Tag:BATTLE_NUMBER]", "[Tag:BATTLE_NUMBER]"},
                  {"1本", "1 ROUND"},
                  {"2本", "2 ROUNDS"},
                  {"3本", "3 ROUNDS"},
                  {"4本", "4 ROUNDS"},
                  {"[Tag:EVENT_MODE]", "[Tag:EVENT_MODE]"},
                  offOn[0],
                  offOn[1],
                  {"[Tag:BONUS_GAME]", "[Tag:BONUS_GAME]"},
                  offOn[0],
                  offOn[1]});
    c.push_back({"GAMESETTING_VALUE", game});
    c.push_back({"NETWORKSETTING_VALUE", {{"[Tag:OnOff]", "[Tag:OnOff]"}, offOn[0], offOn[1]}});

    // The question takes two lines, the second one empty; then come the texts for running, success
    // and failure, and the instruction line.
    c.push_back({"SAVE",
                 {{"設定を保存しますか？", "Save the settings?"},
                  {"", ""},
                  {"保存しています…", "Saving..."},
                  {"保存しました。", "The settings have been saved."},
                  {"保存できませんでした。", "The settings could not be saved."},
                  {"「はい」を選ぶと設定を保存します。", "Choose YES to save the settings."}}});
    c.push_back(
        {"FACTORYSETTING_OTHER",
         {{"工場出荷時の設定に戻しますか？", "Restore the factory settings?"},
          {"ランキングも消去されます。", "The ranking is cleared as well."},
          {"設定しています…", "Restoring..."},
          {"工場出荷時の設定に戻しました。", "The factory settings have been restored."},
          {"設定できませんでした。", "The factory settings could not be restored."},
          {"「はい」を選ぶと全ての設定を初期化します。", "Choose YES to reset every setting."},
          {"工場出荷設定", "FACTORY SETTINGS"},
          {"", ""}}});
    // The six names come first so that draw can use mPattern as the index; step takes the titles
    // from 6 and 7. A further pattern would move the titles.
    c.push_back({"MONITORTEST_OTHER",
                 {{"クロスハッチ", "CROSSHATCH"},
                  {"カラーバー", "COLOUR BARS"},
                  {"白", "WHITE"},
                  {"赤", "RED"},
                  {"緑", "GREEN"},
                  {"青", "BLUE"},
                  {"モニターテスト", "MONITOR TEST"},
                  {"", ""}}});

    // Five cells to a row: a name and the four players. The heading, twelve switches and two card
    // rows make 15 x 5 = 75 cells, the size of the I/O test's list.
    std::vector<Text> io = {kEmpty, {"1P", "1P"}, {"2P", "2P"}, {"3P", "3P"}, {"4P", "4P"}};
    // The order is that of the switch bits: the I/O test reads row r with 0x10000 >> r, which
    // gives START 0x8000, UP 0x2000 and BUTTON 6 0x0010.
    const Text switches[12] = {
        {"スタート", "START"},   {"サービス", "SERVICE"}, {"上", "UP"},
        {"下", "DOWN"},          {"左", "LEFT"},          {"右", "RIGHT"},
        {"ボタン1", "BUTTON 1"}, {"ボタン2", "BUTTON 2"}, {"ボタン3", "BUTTON 3"},
        {"ボタン4", "BUTTON 4"}, {"ボタン5", "BUTTON 5"}, {"ボタン6", "BUTTON 6"}};
    for (const Text& s : switches) append(io, {s, {"-", "-"}, {"-", "-"}, {"-", "-"}, {"-", "-"}});
    append(io, {{"カード1", "CARD 1"}, {"---", "---"}, kEmpty, kEmpty, kEmpty});
    append(io, {{"カード2", "CARD 2"}, {"---", "---"}, kEmpty, kEmpty, kEmpty});
    c.push_back({"IOTEST_ITEM", io});
    // The form takes these by index: titles 0 and 1, instruction 2, on 3, off 4.
    c.push_back(
        {"IOTEST_OTHER",
         {{"I/Oテスト", "I/O TEST"},
          kEmpty,
          {"テストボタンでメインメニューに戻ります。", "The test button returns to the main menu."},
          {"オン", "ON"},
          {"オフ", "OFF"}}});

    std::vector<Text> info;
    // The row numbers are fixed in the network test's step, from 0 for the status to 12 for the
    // response time, so the order here must match. The --- cells stay until that step has a client
    // to ask.
    const Text labels[13] = {{"状態", "STATUS"},
                             {"店舗名", "SHOP NAME"},
                             {"店舗ID", "SHOP ID"},
                             {"グローバルアドレス", "GLOBAL ADDRESS"},
                             {"IPアドレス", "IP ADDRESS"},
                             {"サブネットマスク", "SUBNET MASK"},
                             {"ゲートウェイ", "GATEWAY"},
                             {"ホスト名", "HOST NAME"},
                             {"DNS 1", "DNS 1"},
                             {"DNS 2", "DNS 2"},
                             {"サービスバージョン", "SERVICE VERSION"},
                             {"ライブラリバージョン", "LIBRARY VERSION"},
                             {"応答時間", "RESPONSE TIME"}};
    for (const Text& l : labels) append(info, {l, {"---", "---"}});
    c.push_back({"NETWORKTEST_INFORMATION", info});
    // Indexed by the client's status code; at code 0 the form blanks the other rows.
    c.push_back({"NETWORKTEST_INFORMATION_VALUE",
                 {{"クライアントなし", "NO CLIENT"},
                  {"接続しています", "CONNECTED"},
                  {"準備中", "NOT READY"},
                  {"未接続", "NOT CONNECTED"},
                  {"接続エラー", "CONNECTION ERROR"}}});
    return c;
}

}  // namespace

// Answers the text without a terminator, or an empty string if the conversion fails. The table is
// built anew on each call.
std::string serviceLanguageText(bool japanese) {
    std::string utf8 =
        japanese ? "; サービスモードの表示テキスト (Shift-JIS)\r\n" : "; Service mode texts\r\n";
    for (const Category& category : categories()) {
        utf8 += std::string("[CATEGORY_START][tag:") + category.name + "]\r\n";
        // Empty texts are written as bare line ends, since leaving one out would shift the lines
        // behind it.
        for (const Text& line : category.lines)
            utf8 += std::string(japanese ? line.jp : line.en) + "\r\n";
    }
    // Large enough: characters of one, two or three UTF-8 bytes take at most one, two and two
    // bytes in Shift-JIS. The extra byte is for the terminator.
    std::string out(utf8.size() + 1, '\0');
    const int n = utf8ToShiftJis(utf8.c_str(), int(utf8.size()), out.data(), int(out.size()));
    // n counts the terminator, so less than 1 means failure. Returning here also keeps the
    // subtraction below from wrapping round at 0.
    if (n < 1) return {};
    out.resize(size_t(n) - 1);  // without the terminator
    return out;
}
