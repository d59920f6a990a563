#pragma once

// The word tables behind change_wording.h: what makes a message a change
// request, a question, a request for advice or an agreement, and what makes a
// reply claim success, in the seven interface languages. Only the change
// wording rules read them; tests read them through those rules.

#include <QString>
#include <QStringList>

namespace zorv::change_wording {

const QStringList& QUESTION_WORDS();
const QStringList& QUESTION_OPENERS();
const QStringList& REQUEST_MARKERS();
const QStringList& ADVICE_MARKERS();
const QStringList& CHANGE_VERBS();
const QStringList& VERB_BLOCKERS();
const QStringList& STATE_PREFIXES();
const QStringList& STATE_SUFFIXES();
const QStringList& PAST_MARKERS();
const QStringList& QUESTION_ENDINGS();
const QStringList& AGREEMENTS();
const QStringList& AGREEMENT_FILLERS();
const QStringList& PROPOSAL_MARKERS();
const QStringList& SUCCESS_MARKERS();
const QStringList& DONE_WORDS();
const QStringList& ACKNOWLEDGEMENTS();

// "Nothing was changed." and the label in front of a reason ("Reason: "), by
// language code; English for a code outside the seven.
QString NOTHING_CHANGED(const QString& lang);
QString REASON_LABEL(const QString& lang);

}  // namespace zorv::change_wording
