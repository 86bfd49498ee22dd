# Sources of the driver installer's logic (its batch files, the udev scripts, writing and
# starting them, and what a refused start is reported with), as paths relative to src/core.
set(KELVO_INSTALLER_SOURCES
  installer/BatchFiles.cpp
  installer/UdevScripts.cpp
  installer/DriverInstallerLogic.cpp
  installer/ElevatedRunReport.cpp
)
