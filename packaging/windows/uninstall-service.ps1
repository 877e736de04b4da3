# Stops and removes the sealwick service made by install-service.ps1, and the
# program in C:\Program Files\sealwick. The working folder
# C:\ProgramData\sealwick (tasks.txt, the event log, the watched folders
# inside it) is kept unless -RemoveData is given. Run in a PowerShell window
# opened with "Run as administrator":
#
#   powershell -ExecutionPolicy Bypass -File .\uninstall-service.ps1 [-RemoveData]
#Requires -RunAsAdministrator
param(
  [string]$Name = 'sealwick',
  [string]$DataFolder = (Join-Path $env:ProgramData 'sealwick'),
  [switch]$RemoveData
)
$ErrorActionPreference = 'Stop'

$service = Get-Service -Name $Name -ErrorAction SilentlyContinue
if ($service) {
  # A stop removes the output being written, as Ctrl+C does.
  if ($service.Status -ne 'Stopped') { Stop-Service -Name $Name }
  & sc.exe delete $Name | Out-Null
  if ($LASTEXITCODE -ne 0) { throw "sc.exe delete failed ($LASTEXITCODE)" }
  Write-Host "Removed the service $Name."
} else {
  Write-Host "No service named $Name is installed."
}

$programFolder = Join-Path $env:ProgramFiles 'sealwick'
if (Test-Path -LiteralPath $programFolder) { Remove-Item -Recurse -Force -LiteralPath $programFolder }
# The event-log source goes with the program that holds its message; the
# entries it made stay in the Application log.
$eventSource = 'HKLM:\SYSTEM\CurrentControlSet\Services\EventLog\Application\sealwick'
if (Test-Path -LiteralPath $eventSource) { Remove-Item -Force -LiteralPath $eventSource }

if ($RemoveData) {
  if (Test-Path -LiteralPath $DataFolder) { Remove-Item -Recurse -Force -LiteralPath $DataFolder }
  Write-Host "Removed $DataFolder."
} else {
  Write-Host "Kept $DataFolder (tasks.txt, sealwick.log, marked files)."
}
