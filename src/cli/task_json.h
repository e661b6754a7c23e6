#pragma once

#include "core/task.h"

#include <QJsonObject>
#include <string>

// A reminder record as a JSON object keyed by the record's field names; times are their
// stored seconds and m_period an object of its seven stored members.
QJsonObject TaskToJson(const CTask& task);

// Fills the task from the object; keys that are absent keep the task's value (a fresh record's
// defaults). Unknown keys and wrong types fail with a description in error.
bool TaskFromJson(const QJsonObject& object, CTask& task, std::string& error);
