@echo off
rem The host's bulletin every night at 03:15, as a scheduled task of the
rem user who runs the host (no password is stored; the task runs while that
rem user is logged on). The report is written beside the host through
rem --output: a temporary file first, put in place only when the run
rem succeeded, so the host never shows half a bulletin. Adjust the paths.
rem
rem   tavstat-bulletin.cmd           makes the task
rem   schtasks /Run /TN "TAV Stat bulletin"      runs it now
rem   schtasks /Delete /TN "TAV Stat bulletin" /F  removes it

schtasks /Create /F /TN "TAV Stat bulletin" /SC DAILY /ST 03:15 ^
  /TR "\"C:\Program Files\tavstat\tavstat.exe\" --base=C:\BBS /P:MAIN /F /D /N:-7 --output=C:\BBS\TEXT\BULLETIN.TXT"

rem The figures for Prometheus' windows_exporter every five minutes, into
rem the folder of its textfile collector (--collector.textfile.directories):
rem
rem schtasks /Create /F /TN "TAV Stat metrics" /SC MINUTE /MO 5 ^
rem   /TR "\"C:\Program Files\tavstat\tavstat.exe\" --base=C:\BBS /P:MAIN /F /D --format=openmetrics --output=\"C:\Program Files\windows_exporter\textfile_inputs\tavstat.prom\""
