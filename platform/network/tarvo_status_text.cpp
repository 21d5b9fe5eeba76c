// Texts of the network service's status codes, of the card and ranking servers' result codes,
// and of the system error codes the client stores.
#include <cstdio>
#include <cstring>

#include "platform/network/tarvo_client.h"

namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

constexpr char kDone[] = "処理は正常に完了しました。";
constexpr char kUnknown[] = "不明なエラーコードです。";
constexpr char kNoMessage[] = "エラーに対応するメッセージが定義されていません。";

constexpr CodeText kSystemTexts[] = {
    {0x20000001, "メンテナンス時間中です。"},
    {0x20000002, "システムが初期化されていません。"},
    {0x20000003, "システムエラーが発生しました。"},
    {0x20000004, "メモリアロケートエラーが発生しました。"},
    {0x20000005, "タイムアウトが発生しました。"},
    {0x20000006, "送信データがありません。"},
    {0x20000007, "受信データがありません。"},
    {0x20000008, "送信エラーが発生しました。"},
    {0x20000009, "受信エラーが発生しました。"},
    {0x2000000A, "NICがリンクダウンしています。"},
    {0x2000000B, "データベースエラーです。"},
    {0x2000000D, "ランキングサーバURLが設定されていません。"},
    {0x2000000E, "パラメータエラーが発生しました。"},
    {0x2000000F, "リンクローカルモードのためコマンドを実行できません。"},
    {0x20000010, "DISCONNECT状態のためコマンドを実行できません。"},
    {0x20000011, "HTTPアクセスエラーが発生しました。"},
};

constexpr CodeText kCardTexts[] = {
    {3, "登録されていないゲームIDです。"},
    {4, "ゲームIDに対してカードIDが合っていません。"},
    {5, "サーバ側のシステムにカードの設定がありません。"},
    {6, "カードデータのアップロードに失敗しました。"},
    {7, "パラメータが異常です。"},
    {8, "データベースエラーが発生しました。"},
    {9, "メンテナンス時間中です。"},
    {10, "残り度数管理が「自動減算」に設定されています。"},
    {20, "使用済みのカードです。"},
    {21, "期限切れのカードです。"},
    {22, "度数切れのカードです。"},
    {23, "未登録のカードです。"},
    {24, "このカードはサーバ側で「使用禁止」に設定されています。"},
    {25, "このカードは引継ぎ元のカードとしては使用できません。"},
    {26, "このカードは引継ぎ先のカードとしては使用できません。"},
    {27, "再発行予約がありません。"},
    {28, "カードの残り度数を引けません。"},
    {31, "カードサーバアクセスでネットワークエラーが発生しました。"},
    {32, "カードサーバからデータが返ってきませんでした。"},
    {40, "レスポンスコードまたはカード残り回数に数字以外の値が入っていました。"},
    {41, "レスポンスコードに値が入っていませんでした。"},
    {42, "カード残り回数または残り日数に値が入っていませんでした。"},
    {110, "該当する商品がありません。"},
    {111, "カード度数が足りません。"},
    {112, "その商品は売切れです。"},
    {113, "その商品を購入する権利がありません。"},
    {114, "その商品は購入済みです。"},
    {115, "TARVOサーバに接続できませんでした。"},
    {9999, "カードサーバから受信したデータの解析に失敗しました。"},
};

constexpr CodeText kRankingTexts[] = {
    {41, "ランキングサーバアクセスでネットワークエラーが発生しました。"},
    {43, "ランキングサーバからデータが返ってきませんでした。"},
    {44, "レスポンスコードに数字以外の値が入っていました。"},
    {45, "レスポンスコードに値が入っていませんでした。"},
    {49, "メンテナンス時間中です。"},
    {9999, "ランキングサーバから受信したデータの解析に失敗しました。"},
};

// Our own texts for the system error codes the pipe and the file reader store.
constexpr CodeText kSystemErrorTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {8, "Not enough memory is available to process this command."},
    {13, "The data is invalid."},
    {31, "A device attached to the system is not functioning."},
    {38, "Reached the end of the file."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {1225, "The remote computer refused the network connection."},
    {1460, "This operation returned because the timeout period expired."},
};

template <size_t N>
const char* find(const CodeText (&table)[N], uint32_t code) {
    for (const CodeText& t : table)
        if (t.code == code) return t.text;
    return nullptr;
}

}  // namespace

const char* tarvoStatusText(int32_t kind, uint32_t code, char* buffer, size_t size) {
    if (kind == kTarvoKindSystemError) {
        if (buffer == nullptr) return nullptr;
        if (size == 0) return buffer;
        const char* text = find(kSystemErrorTexts, code);
        snprintf(buffer, size, "%s", text ? text : kNoMessage);
        return buffer;
    }
    if (kind != kTarvoKindSystem && kind != kTarvoKindCard && kind != kTarvoKindRanking)
        return kUnknown;
    if (code == 1) return kDone;
    const char* text = nullptr;
    if (kind == kTarvoKindSystem) {
        text = code >= 12001 && code <= 12185 ? "HTTP通信中にエラーが発生しました。"
                                              : find(kSystemTexts, code);
    } else {
        text = kind == kTarvoKindCard ? find(kCardTexts, code) : find(kRankingTexts, code);
    }
    return text ? text : kUnknown;
}

void tarvoStatusTextInto(int32_t kind, uint32_t code, char* slot, size_t size) {
    if (slot == nullptr || size == 0) return;
    if (kind == kTarvoKindSystemError) {
        tarvoStatusText(kind, code, slot, size);
        return;
    }
    snprintf(slot, size, "%s", tarvoStatusText(kind, code, nullptr, 0));
}
