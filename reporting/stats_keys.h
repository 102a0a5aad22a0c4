// The member names of the statistics documents. They are the wire vocabulary: the
// endpoint matches them byte for byte, so odd spellings such as "bakup" stay.
#pragma once

#include <cstddef>

namespace statskey {

inline constexpr char kClientInstall[] = "client_install";
inline constexpr char kLanguage[] = "language";
inline constexpr char kSystemVersion[] = "system_version";
inline constexpr char kId[] = "id";
inline constexpr char kType[] = "type";
inline constexpr char kVersion[] = "version";
inline constexpr char kClientId[] = "client_id";
inline constexpr char kAppName[] = "app_name";
inline constexpr char kInstallWay[] = "install_way";
inline constexpr char kMachineId[] = "machine_id";
inline constexpr char kTokenId[] = "token_id";
inline constexpr char kMail[] = "mail";
inline constexpr char kUseCookiesToken[] = "use_cookies_token";
inline constexpr char kUseCookiesTokenError[] = "use_cookies_token_error";
inline constexpr char kCloseWay[] = "close_way";
inline constexpr char kInstallType[] = "install_type";
inline constexpr char kDataVersion[] = "data_version";
inline constexpr char kUuid[] = "uuid";
inline constexpr char kSource[] = "source";
inline constexpr char kOption[] = "option";
inline constexpr char kSystemType[] = "system_type";
inline constexpr char kSystemLanguage[] = "system_language";
inline constexpr char kInstallStatus[] = "install_status";
inline constexpr char kInstallStep[] = "install_step";
inline constexpr char kLocaltime[] = "localtime";
inline constexpr char kDownloadLastError[] = "download_last_error";
inline constexpr char kInstallLastError[] = "install_last_error";
inline constexpr char kBackupDownload[] = "backup_download";
inline constexpr char kShowThankyou[] = "show_thankyou";
inline constexpr char kDownloadSecond[] = "download_second";
inline constexpr char kDownloadTimeString[] = "download_time_string";
inline constexpr char kProgressRate[] = "progress_rate";
inline constexpr char kSpeed[] = "speed";
inline constexpr char kAverageSpeed[] = "average_speed";
inline constexpr char kSpeedString[] = "speed_string";
inline constexpr char kAverageSpeedString[] = "average_speed_string";
inline constexpr char kInstallSecond[] = "install_second";
inline constexpr char kInstallTimeString[] = "install_time_string";
inline constexpr char kAppRunSecond[] = "app_run_second";
inline constexpr char kAppRuntimeString[] = "app_runtime_string";
inline constexpr char kAutoInstall[] = "auto_install";
inline constexpr char kRunApp[] = "run_app";
inline constexpr char kAutoRunApp[] = "auto_run_app";
inline constexpr char kSilent[] = "silent";
inline constexpr char kShellexeReturn[] = "shellexe_return";
inline constexpr char kChangeInstallPath[] = "change_install_path";
inline constexpr char kAddPlan[] = "add_plan";
inline constexpr char kCreateDesktop[] = "create_desktop";
inline constexpr char kCurlError[] = "curl_error";
inline constexpr char kLastFailLink[] = "last_fail_link";
inline constexpr char kRepairLink[] = "repair_link";
inline constexpr char kDownloadBakupSizeKb[] = "download_bakup_size_kb";
inline constexpr char kRepairUseBakup[] = "repair_use_bakup";
inline constexpr char kFailUseBakup[] = "fail_use_bakup";
inline constexpr char kTimeoutUseBakup[] = "timeout_use_bakup";
inline constexpr char kSuccessUseBakup[] = "success_use_bakup";
inline constexpr char kAllUrlInfo[] = "all_url_info";
inline constexpr char kUsedUrlInfo[] = "used_url_info";
inline constexpr char kAllUrlInfoStr[] = "all_url_info_str";
inline constexpr char kUsedUrlInfoStr[] = "used_url_info_str";
inline constexpr char kFullUninstall[] = "full_uninstall";
inline constexpr char kDetailFailureReason[] = "detail_failure_reason";
inline constexpr char kUninstallDetailReason[] = "uninstall_detail_reason";
inline constexpr char kUninstallReason[] = "uninstall_reason";
inline constexpr char kAppFrom[] = "app_from";

// Every name, in definition order.
inline constexpr const char* kAll[] = {
    kClientInstall,
    kLanguage,
    kSystemVersion,
    kId,
    kType,
    kVersion,
    kClientId,
    kAppName,
    kInstallWay,
    kMachineId,
    kTokenId,
    kMail,
    kUseCookiesToken,
    kUseCookiesTokenError,
    kCloseWay,
    kInstallType,
    kDataVersion,
    kUuid,
    kSource,
    kOption,
    kSystemType,
    kSystemLanguage,
    kInstallStatus,
    kInstallStep,
    kLocaltime,
    kDownloadLastError,
    kInstallLastError,
    kBackupDownload,
    kShowThankyou,
    kDownloadSecond,
    kDownloadTimeString,
    kProgressRate,
    kSpeed,
    kAverageSpeed,
    kSpeedString,
    kAverageSpeedString,
    kInstallSecond,
    kInstallTimeString,
    kAppRunSecond,
    kAppRuntimeString,
    kAutoInstall,
    kRunApp,
    kAutoRunApp,
    kSilent,
    kShellexeReturn,
    kChangeInstallPath,
    kAddPlan,
    kCreateDesktop,
    kCurlError,
    kLastFailLink,
    kRepairLink,
    kDownloadBakupSizeKb,
    kRepairUseBakup,
    kFailUseBakup,
    kTimeoutUseBakup,
    kSuccessUseBakup,
    kAllUrlInfo,
    kUsedUrlInfo,
    kAllUrlInfoStr,
    kUsedUrlInfoStr,
    kFullUninstall,
    kDetailFailureReason,
    kUninstallDetailReason,
    kUninstallReason,
    kAppFrom,
};
inline constexpr size_t kCount = sizeof(kAll) / sizeof(kAll[0]);

}  // namespace statskey
