#pragma once

// The word tables behind change_wording.h: what makes a message a change
// request, a question, a request for advice or an agreement, and what makes a
// reply claim success, in the seven interface languages. Only the change
// wording rules read them; tests read them through those rules.

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace zorv::change_wording {

const QStringList& QUESTION_WORDS();
const QStringList& QUESTION_OPENERS();
const QStringList& REQUEST_MARKERS();
const QStringList& ADVICE_MARKERS();
// What a change verb does; a verb may do several.
enum ChangeAction { CREATE = 1, MODIFY = 2, REMOVE = 4 };
struct ChangeVerb
{
    QString word;
    int actions = 0;
};
const QList<ChangeVerb>& CHANGE_VERBS();
const QStringList& VERB_BLOCKERS();
const QStringList& STATE_PREFIXES();
const QStringList& STATE_SUFFIXES();
const QStringList& PAST_MARKERS();
const QStringList& QUESTION_ENDINGS();
const QStringList& AGREEMENTS();
const QStringList& AGREEMENT_FILLERS();
const QStringList& PROPOSAL_MARKERS();
const QStringList& CLOSING_PROPOSAL_MARKERS();
const QStringList& EXPLANATION_MARKERS();
const QStringList& NEGATING_WORDS();
const QStringList& NEGATION_GAP_WORDS();
const QStringList& CLAUSE_NEGATING_WORDS();
const QStringList& CJK_NEGATING_WORDS();
const QStringList& NEGATION_EXCEPTIONS();
const QStringList& NEGATING_ENDINGS();

// The things a change can be about, and the words that name them, by topic.
enum class WriteTopic { Plan, Transaction, Server, Monitor, MiniRate, Schedule, History, Settings, Prompt };
const QList<std::pair<WriteTopic, QStringList>>& TOPIC_WORDS();
const QStringList& SUCCESS_MARKERS();
const QStringList& DONE_WORDS();
const QStringList& ACKNOWLEDGEMENTS();

// "Nothing was changed." and the label in front of a reason ("Reason: "), by
// language code; English for a code outside the seven.
QString NOTHING_CHANGED(const QString& lang);
QString REASON_LABEL(const QString& lang);
// The label in front of what a turn wrote ("Changed: ") and of what it was
// asked and did not write ("Not applied: "), by language code.
QString CHANGED_LABEL(const QString& lang);
QString NOT_APPLIED_LABEL(const QString& lang);
// The seven interface language codes.
const QStringList& INTERFACE_LANGUAGES();

}  // namespace zorv::change_wording
