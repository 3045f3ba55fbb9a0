#pragma once
// The commands for the person who runs a center, each in its own file: backup and restore
// (backup.cpp), schema upgrades (upgrade.cpp), employee administration (employees.cpp).
// Each takes the arguments after its name and returns the exit status.

#include <string>
#include <vector>

int cmdBackup(const std::vector<std::string>& args);
int cmdRestore(const std::vector<std::string>& args);
int cmdUpgrade(const std::vector<std::string>& args);
int cmdEmployee(const std::vector<std::string>& args);
