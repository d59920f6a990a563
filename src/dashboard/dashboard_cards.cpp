#include "dashboard_cards.h"

#include "core/dashboard_core/dashboard_data_manager.h"

namespace zorv {

DashboardCard::DashboardCard(const QString& widget_id, QWidget* parent)
    : QFrame(parent)
    , widget_id_(widget_id)
{ }

MiniRateCardBase::MiniRateCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(MINI_RATE_WIDGET_ID), parent)
{ }

ServerMonitorCardBase::ServerMonitorCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SERVER_STATUS_WIDGET_ID), parent)
{ }

TimelineCardBase::TimelineCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(TIMELINE_SCHEDULE_WIDGET_ID), parent)
{ }

PlansCardBase::PlansCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SUBSCRIPTION_WIDGET_ID), parent)
{ }

FinanceCardBase::FinanceCardBase(QWidget* parent)
    : DashboardCard(QString::fromLatin1(SUBSCRIPTION_WIDGET_ID), parent)
{ }

}  // namespace zorv
