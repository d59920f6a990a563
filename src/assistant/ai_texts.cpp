/*
 * Picks the text to show for a language code from a Chinese and English pair. The constant rows
 * are turned into nested hashes on first use and only read after that. `_tr` settles Chinese and
 * unlisted languages first, then looks up the whole English text, then tries the two patterns, and
 * ends with the English text itself. The English wording is therefore the key, and changing it at
 * a call without changing its row loses the translations. One language order ties the code list,
 * the row forms and the pattern arrays together.
 */
#include "assistant/ai_texts.h"

#include <QStringView>
#include <array>
#include <optional>

namespace zorv {

namespace {

// A code's position here is the index into the `forms` of each row and into both pattern arrays. A
// new language needs its entry at the same position in all of them, and their sizes raised.
constexpr std::array<const char*, 5> TABLE_LANGUAGES = {"es", "de", "fr", "ja", "ko"};

// One text with its translations. A form left out at the end of the list would be a null pointer,
// which turns into an empty QString, and `_tr` then falls through to the patterns and English.
struct Row
{
    // The lookup key, compared exactly: "Testing…" with the single ellipsis character is found,
    // "Testing..." with three dots is not.
    const char* en;
    std::array<const char*, 5> forms;  // in TABLE_LANGUAGES order
};

// clang-format off
constexpr Row ROWS[] = {
    {"You", {"Tú", "Du", "Vous", "あなた", "사용자"}},
    {"API Key", {"Clave API", "API-Schlüssel", "Clé API", "APIキー", "API 키"}},
    {"Refresh Models", {"Actualizar modelos", "Modelle aktualisieren", "Actualiser les modèles", "モデルを更新", "모델 새로고침"}},
    {"Name", {"Nombre", "Name", "Nom", "名前", "이름"}},
    {"API Base URL", {"URL base de API", "API-Basis-URL", "URL de base API", "APIベースURL", "API 기본 URL"}},
    {"Model Name (model ID)", {"Nombre del modelo (ID del modelo)", "Modellname (Modell-ID)", "Nom du modèle (ID du modèle)", "モデル名（model ID）", "모델 이름(model ID)"}},
    {"OpenAI Compatible", {"Compatible con OpenAI", "OpenAI-kompatibel", "Compatible OpenAI", "OpenAI互換", "OpenAI 호환"}},
    {"Gateway Action", {"Acción de gateway", "Gateway-Aktion", "Action de passerelle", "ゲートウェイAction", "게이트웨이 Action"}},
    {"Protocol", {"Protocolo", "Protokoll", "Protocole", "プロトコル", "프로토콜"}},
    {"Action (required for gateway mode)", {"Acción (obligatoria para modo gateway)", "Aktion (für Gateway-Modus erforderlich)", "Action (requise pour le mode passerelle)", "Action（ゲートウェイモードで必須）", "Action(게이트웨이 모드 필수)"}},
    {"Test Connection", {"Probar conexión", "Verbindung testen", "Tester la connexion", "接続テスト", "연결 테스트"}},
    {"Loading model list…", {"Cargando lista de modelos…", "Modellliste wird geladen…", "Chargement de la liste des modèles…", "モデル一覧を読み込み中…", "모델 목록 불러오는 중…"}},
    {"No models returned", {"No se devolvieron modelos", "Keine Modelle zurückgegeben", "Aucun modèle renvoyé", "モデルが返されませんでした", "반환된 모델이 없습니다"}},
    {"Please fill in complete API information", {"Completa toda la información de API", "Bitte alle API-Informationen ausfüllen", "Veuillez renseigner toutes les informations API", "API情報をすべて入力してください", "API 정보를 모두 입력하세요"}},
    {"Testing…", {"Probando…", "Wird getestet…", "Test en cours…", "テスト中…", "테스트 중…"}},
    {"Connecting…", {"Conectando…", "Verbindung wird hergestellt…", "Connexion…", "接続中…", "연결 중…"}},
    {"Chat History", {"Historial de chat", "Chatverlauf", "Historique du chat", "チャット履歴", "채팅 기록"}},
    {"No chat history", {"Sin historial de chat", "Kein Chatverlauf", "Aucun historique de chat", "チャット履歴がありません", "채팅 기록이 없습니다"}},
    {"New Chat", {"Nuevo chat", "Neuer Chat", "Nouveau chat", "新しいチャット", "새 채팅"}},
    {"Start a new chat", {"Iniciar un nuevo chat", "Neuen Chat starten", "Commencer une nouvelle discussion", "新しい会話を開始", "새 대화 시작"}},
    {"Type your message", {"Escribe tu mensaje", "Nachricht eingeben", "Saisissez votre message", "メッセージを入力", "메시지를 입력하세요"}},
    {"Settings", {"Configuración", "Einstellungen", "Paramètres", "設定", "설정"}},
    {"Provider Not Ready", {"Proveedor no listo", "Anbieter nicht bereit", "Fournisseur non prêt", "プロバイダー未準備", "제공자 준비 안 됨"}},
    {"Configure a model first", {"Configura primero un modelo", "Zuerst ein Modell konfigurieren", "Configurez d'abord un modèle", "先にモデルを設定してください", "먼저 모델을 설정하세요"}},
    {"Expand messages", {"Expandir mensajes", "Nachrichten erweitern", "Développer les messages", "メッセージを展開", "메시지 펼치기"}},
    {"Collapse messages", {"Contraer mensajes", "Nachrichten einklappen", "Réduire les messages", "メッセージを折りたたむ", "메시지 접기"}},
    {"Request failed.", {"La solicitud falló.", "Anfrage fehlgeschlagen.", "Échec de la requête.", "リクエストに失敗しました。", "요청에 실패했습니다."}},
};

// The two English forms with a variable part, tested in this order: "Custom "
// followed by one or more digits, and at least one character followed by
// " connected", each with nothing else around it. "%1" in a translation stands
// for the variable part.
constexpr std::array<const char*, 5> CUSTOM_FORMS
    = {"Personalizado %1", "Benutzerdefiniert %1", "Personnalisé %1", "カスタム %1", "사용자 지정 %1"};
// In the order of TABLE_LANGUAGES. Each form needs its "%1", because the provider is put in with
// arg(): "Local connected" becomes "Local connecté" in French.
constexpr std::array<const char*, 5> CONNECTED_FORMS = {"%1 conectado", "%1 verbunden", "%1 connecté", "%1 接続成功", "%1 연결됨"};
// clang-format on

int table_index(const QString& lang)
{
    // An exact, case-sensitive match: "fr" gives 2, while "FR" and "fr-CA" give -1.
    for (size_t i = 0; i < TABLE_LANGUAGES.size(); ++i) {
        if (lang == QLatin1String(TABLE_LANGUAGES[i]))
            return static_cast<int>(i);
    }
    // "en" ends here as well, and `_tr` answers a negative index with the English text.
    return -1;
}

// The digits of "Custom <digits>", or nothing when `en` is not of that form.
std::optional<QStringView> custom_number(const QString& en)
{
    static const QString prefix = QStringLiteral("Custom ");
    // The size check refuses the bare prefix, which has no number to put in.
    if (!en.startsWith(prefix) || en.size() == prefix.size())
        return std::nullopt;
    // The result is a view into `en`, not a copy, so it must not outlive the caller's string.
    // `_tr` uses it up within the call.
    const QStringView digits = QStringView(en).mid(prefix.size());
    // One character that is not a digit refuses the whole text: "Custom 12" gives "12", but
    // "Custom 1a" and "Custom 12 " give nothing.
    for (const QChar c : digits) {
        if (!c.isDigit())
            return std::nullopt;
    }
    return digits;
}

// The provider part of "<provider> connected", or nothing.
std::optional<QStringView> connected_provider(const QString& en)
{
    static const QString suffix = QStringLiteral(" connected");
    // Without the size check the suffix alone would count as a provider with an empty name.
    if (!en.endsWith(suffix) || en.size() == suffix.size())
        return std::nullopt;
    // Cuts the 10 characters of the suffix: "Local connected" has 15, so the first 5, "Local",
    // remain. This too is a view into `en`.
    return QStringView(en).left(en.size() - suffix.size());
}

}  // namespace

const QHash<QString, QHash<QString, QString>>& AI_I18N()
{
    // Built by the first call and kept until the program ends, so the returned reference stays
    // valid. C++ makes this initialisation happen once even if threads race for it.
    static const QHash<QString, QHash<QString, QString>> table = [] {
        QHash<QString, QHash<QString, QString>> out;
        for (size_t lang = 0; lang < TABLE_LANGUAGES.size(); ++lang) {
            // operator[] creates the language's empty map, and the reference is used only until
            // the next language is added, which may move the maps. Each listed language gets a
            // map, and `_tr` relies on that.
            QHash<QString, QString>& map = out[QString::fromLatin1(TABLE_LANGUAGES[lang])];
            for (const Row& row : ROWS)
                map.insert(QString::fromUtf8(row.en), QString::fromUtf8(row.forms[lang]));
        }
        return out;
    }();
    return table;
}

QString _tr(const QString& lang, const QString& zh, const QString& en)
{
    if (lang == QLatin1String("zh"))
        return zh;
    const int index = table_index(lang);
    if (index < 0)
        return en;
    // The iterator is dereferenced without a check. That holds because only the codes in
    // TABLE_LANGUAGES get past the index test, and the table has a map for each of them.
    const QHash<QString, QString>& map = *AI_I18N().constFind(lang);
    if (const auto it = map.constFind(en); it != map.constEnd() && !it->isEmpty())
        return *it;
    const auto slot = static_cast<size_t>(index);
    // Reached when the table has no entry for the whole text: "Custom 3" becomes
    // "Benutzerdefiniert 3" in German.
    if (const auto digits = custom_number(en))
        return QString::fromUtf8(CUSTOM_FORMS[slot]).arg(*digits);
    // "Custom 3 connected" fails the digit test above and arrives here with "Custom 3" as the
    // provider, which goes into the translation as it stands: "Custom 3 conectado" in Spanish.
    if (const auto provider = connected_provider(en))
        return QString::fromUtf8(CONNECTED_FORMS[slot]).arg(*provider);
    return en;
}

}  // namespace zorv
