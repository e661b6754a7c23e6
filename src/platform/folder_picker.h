#pragma once

#include <string>

class QWidget;

// Lets the user choose a folder (folders only, with a line for typing the path, no button for
// making a new folder). path gives the folder to start in and receives the choice with a
// trailing "/". Cancelling, or an empty choice, gives false and leaves path as it was.
bool BrowseForFolder(QWidget* owner, std::string& path);
