/*
 * Looks up the program's native texts in a fixed table and keeps the language they are shown in. A
 * lookup takes the current code, turns it into a column number and scans the rows for the key;
 * translate_with then fills the named placeholders of the text it gets. The code lives in one
 * process-wide state, read from lang.txt before its first use and shared between threads under a
 * lock. set_native_language replaces the code in memory first and in the file afterwards. It does
 * not touch labels already on the menu; relabel_tray_menu writes those again.
 */
#include "app/native_texts.h"

#include <mutex>
#include <shared_mutex>

#include "app/app_state.h"
#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/text.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

// The texts of a row stand in the order of ui_languages, because translate uses a language's
// position there as the index into the row. Column 0 is English and also serves a code that has no
// column of its own. A new language therefore needs its text at the same position in every row.
// Names in braces, such as {pct} or {err}, are matched byte for byte by translate_with, so a
// translation may move them within the sentence but must not translate or respace them.
constexpr NativeTextRow table[] = {
    {"background.askTitle", {
        "Keep Brisklane in the menu bar?",
        "Brisklane in der Menüleiste behalten?",
        "Garder Brisklane dans la barre des menus ?",
        "¿Mantener Brisklane en la barra de menús?",
        "Brisklaneをメニューバーに残しますか？",
        "要将 Brisklane 保留在菜单栏吗？",
        "Manter o Brisklane na barra de menus?",
        "Brisklane를 메뉴 막대에 유지할까요?",
        "Tenere Brisklane nella barra dei menu?",
        "क्या Brisklane को मेनू बार में रखें?",
        "Оставить Brisklane в строке меню?",
        "هل تريد إبقاء Brisklane في شريط القوائم؟"}},
    {"background.askBody", {
        "Alerts keep arriving after you close the window, and Brisklane starts hidden when you log in. You can change this in Settings.",
        "Hinweise kommen auch nach dem Schließen des Fensters an, und Brisklane startet beim Anmelden im Hintergrund. Du kannst das in den Einstellungen ändern.",
        "Les alertes continuent d’arriver après la fermeture de la fenêtre, et Brisklane démarre masqué à l’ouverture de session. Vous pouvez modifier cela dans les réglages.",
        "Las alertas siguen llegando al cerrar la ventana y Brisklane se inicia oculto al iniciar sesión. Puedes cambiarlo en Ajustes.",
        "ウインドウを閉じても通知は届き、ログイン時にBrisklaneは非表示で起動します。この設定は「設定」で変更できます。",
        "关闭窗口后仍会收到提醒，登录时 Brisklane 会在后台启动。可在“设置”中更改。",
        "Os alertas continuam chegando depois de fechar a janela, e o Brisklane inicia oculto ao iniciar a sessão. Você pode mudar isso nos Ajustes.",
        "창을 닫아도 알림이 계속 오며, 로그인하면 Brisklane가 숨겨진 상태로 시작됩니다. 설정에서 변경할 수 있습니다.",
        "Gli avvisi continuano ad arrivare dopo la chiusura della finestra e Brisklane si avvia nascosto all’accesso. Puoi cambiarlo nelle Impostazioni.",
        "विंडो बंद करने के बाद भी अलर्ट आते रहेंगे और लॉग इन करने पर Brisklane छिपा हुआ शुरू होगा। आप इसे सेटिंग्स में बदल सकते हैं।",
        "Уведомления будут приходить и после закрытия окна, а при входе в систему Brisklane будет запускаться скрытно. Это можно изменить в настройках.",
        "ستستمر التنبيهات بالوصول بعد إغلاق النافذة، وسيبدأ Brisklane مخفيًا عند تسجيل الدخول. يمكنك تغيير ذلك من الإعدادات."}},
    {"background.keep", {
        "Keep in Menu Bar",
        "In Menüleiste behalten",
        "Garder dans la barre des menus",
        "Mantener en la barra de menús",
        "メニューバーに残す",
        "保留在菜单栏",
        "Manter na barra de menus",
        "메뉴 막대에 유지",
        "Tieni nella barra dei menu",
        "मेनू बार में रखें",
        "Оставить в строке меню",
        "إبقاء في شريط القوائم"}},
    {"tray.open", {
        "Open Brisklane",
        "Brisklane öffnen",
        "Ouvrir Brisklane",
        "Abrir Brisklane",
        "Brisklaneを開く",
        "打开 Brisklane",
        "Abrir o Brisklane",
        "Brisklane 열기",
        "Apri Brisklane",
        "Brisklane खोलें",
        "Открыть Brisklane",
        "فتح Brisklane"}},
    {"tray.smartCare", {
        "Run Smart Care",
        "Smart Care ausführen",
        "Lancer Smart Care",
        "Ejecutar Smart Care",
        "Smart Careを実行",
        "运行 Smart Care",
        "Executar o Smart Care",
        "Smart Care 실행",
        "Esegui Smart Care",
        "स्मार्ट केयर चलाएँ",
        "Запустить Умный уход",
        "تشغيل العناية الذكية"}},
    {"tray.quit", {
        "Quit",
        "Beenden",
        "Quitter",
        "Salir",
        "終了",
        "退出",
        "Sair",
        "종료",
        "Esci",
        "बंद करें",
        "Завершить",
        "إنهاء"}},
    // Not a text of the menu-bar menu elsewhere: on this desktop a menu-bar item reports no
    // click, so its menu carries an entry that opens the health popover, named like the popover.
    {"tray.health", {
        "Mac Health",
        "Mac-Zustand",
        "Santé du Mac",
        "Salud del Mac",
        "Macの状態",
        "Mac 健康状况",
        "Saúde do Mac",
        "Mac 상태",
        "Salute del Mac",
        "Mac की सेहत",
        "Состояние Mac",
        "صحة Mac"}},
    {"tray.statBattery", {
        "Battery",
        "Akku",
        "Batterie",
        "Batería",
        "バッテリー",
        "电池",
        "Bateria",
        "배터리",
        "Batteria",
        "बैटरी",
        "Батарея",
        "البطارية"}},
    {"tray.statDiskFree", {
        "Disk free",
        "Speicher frei",
        "Disque libre",
        "Disco libre",
        "ディスク空き",
        "磁盘可用",
        "Disco livre",
        "디스크 여유",
        "Disco libero",
        "डिस्क खाली",
        "Свободно",
        "قرص متاح"}},
    {"alert.lowDisk.title", {
        "Low disk space",
        "Wenig Speicherplatz",
        "Espace disque faible",
        "Poco espacio en disco",
        "ディスク容量が少なくなっています",
        "磁盘空间不足",
        "Pouco espaço em disco",
        "디스크 공간 부족",
        "Spazio su disco in esaurimento",
        "डिस्क में कम जगह",
        "Мало места на диске",
        "مساحة القرص منخفضة"}},
    {"alert.lowDisk.body", {
        "Only {pct}% free ({gb} GB) on your startup disk. Open Brisklane to reclaim space.",
        "Nur noch {pct} % frei ({gb} GB) auf dem Startvolume. Öffne Brisklane, um Platz zu schaffen.",
        "Seulement {pct} % libre ({gb} Go) sur votre disque de démarrage. Ouvrez Brisklane pour libérer de l’espace.",
        "Solo queda un {pct} % libre ({gb} GB) en el disco de arranque. Abre Brisklane para recuperar espacio.",
        "起動ディスクの空きは{pct}%（{gb} GB）のみです。Brisklaneを開いて容量を確保しましょう。",
        "启动磁盘仅剩 {pct}%（{gb} GB）可用。打开 Brisklane 来释放空间。",
        "Apenas {pct}% livre ({gb} GB) no disco de inicialização. Abra o Brisklane para recuperar espaço.",
        "시동 디스크의 여유 공간이 {pct}%({gb}GB)뿐입니다. Brisklane를 열어 공간을 확보하세요.",
        "Solo il {pct}% libero ({gb} GB) sul disco di avvio. Apri Brisklane per recuperare spazio.",
        "आपकी स्टार्टअप डिस्क पर केवल {pct}% ({gb} GB) खाली है। जगह खाली करने के लिए Brisklane खोलें।",
        "На загрузочном диске свободно всего {pct}% ({gb} ГБ). Откройте Brisklane, чтобы освободить место.",
        "المتبقي {pct}% فقط ({gb} GB) على قرص بدء التشغيل. افتح Brisklane لاستعادة المساحة."}},
    {"alert.lowDisk.body2", {
        "Only {pct}% of your disk is free. Open Brisklane to find what to clean.",
        "Nur noch {pct} % deines Speichers sind frei. Öffne Brisklane, um zu sehen, was aufgeräumt werden kann.",
        "Seulement {pct} % de votre disque est libre. Ouvrez Brisklane pour voir quoi nettoyer.",
        "Solo el {pct} % del disco está libre. Abre Brisklane para ver qué limpiar.",
        "ディスクの空きは{pct}%のみです。Brisklaneを開いて整理できるものを探しましょう。",
        "磁盘仅剩 {pct}% 可用。打开 Brisklane 查看可清理的内容。",
        "Apenas {pct}% do disco está livre. Abra o Brisklane para ver o que limpar.",
        "디스크의 {pct}%만 비어 있습니다. Brisklane를 열어 정리할 항목을 찾아보세요.",
        "Solo il {pct}% del disco è libero. Apri Brisklane per vedere cosa pulire.",
        "आपकी डिस्क का केवल {pct}% खाली है। क्या साफ़ करना है यह जानने के लिए Brisklane खोलें।",
        "Свободно всего {pct}% диска. Откройте Brisklane, чтобы найти, что можно очистить.",
        "المتبقي {pct}% فقط من مساحة القرص. افتح Brisklane لمعرفة ما يمكن تنظيفه."}},
    {"alert.cpu.title", {
        "High CPU usage",
        "Hohe CPU-Auslastung",
        "Utilisation élevée du processeur",
        "Uso elevado de CPU",
        "CPU使用率が高くなっています",
        "CPU 使用率过高",
        "Uso elevado da CPU",
        "CPU 사용량 높음",
        "Utilizzo elevato della CPU",
        "CPU का अधिक उपयोग",
        "Высокая нагрузка ЦП",
        "استخدام مرتفع للمعالج"}},
    {"alert.cpu.body", {
        "CPU has stayed above {limit}% (now {now}%). Open Brisklane to see which apps are busy.",
        "Die CPU liegt dauerhaft über {limit} % (aktuell {now} %). Öffne Brisklane, um zu sehen, welche Apps ausgelastet sind.",
        "Le processeur reste au-dessus de {limit} % (actuellement {now} %). Ouvrez Brisklane pour voir quelles apps sont actives.",
        "La CPU se mantiene por encima del {limit} % (ahora {now} %). Abre Brisklane para ver qué apps están ocupadas.",
        "CPU使用率が{limit}%を超え続けています（現在{now}%）。Brisklaneを開いて負荷の高いアプリを確認しましょう。",
        "CPU 持续高于 {limit}%（当前 {now}%）。打开 Brisklane 查看哪些应用较忙。",
        "A CPU permanece acima de {limit}% (agora {now}%). Abra o Brisklane para ver quais apps estão ocupados.",
        "CPU가 {limit}% 이상으로 유지되고 있습니다(현재 {now}%). Brisklane를 열어 바쁜 앱을 확인하세요.",
        "La CPU è rimasta sopra il {limit}% (ora {now}%). Apri Brisklane per vedere quali app sono impegnate.",
        "CPU {limit}% से ऊपर बना हुआ है (अब {now}%)। कौन-से ऐप व्यस्त हैं यह देखने के लिए Brisklane खोलें।",
        "Нагрузка ЦП держится выше {limit}% (сейчас {now}%). Откройте Brisklane, чтобы увидеть, какие программы заняты.",
        "ظل المعالج فوق {limit}% (الآن {now}%). افتح Brisklane لمعرفة التطبيقات المشغولة."}},
    {"alert.mem.title", {
        "High memory usage",
        "Hohe Speicherauslastung",
        "Utilisation élevée de la mémoire",
        "Uso elevado de memoria",
        "メモリ使用率が高くなっています",
        "内存使用率过高",
        "Uso elevado de memória",
        "메모리 사용량 높음",
        "Utilizzo elevato della memoria",
        "मेमोरी का अधिक उपयोग",
        "Высокое использование памяти",
        "استخدام مرتفع للذاكرة"}},
    {"alert.mem.body", {
        "Memory use is above {limit}% (now {now}%). Open Brisklane to see which apps use the most.",
        "Die Speicherauslastung liegt über {limit} % (aktuell {now} %). Öffne Brisklane, um zu sehen, welche Apps am meisten belegen.",
        "L’utilisation de la mémoire dépasse {limit} % (actuellement {now} %). Ouvrez Brisklane pour voir quelles apps en consomment le plus.",
        "El uso de memoria supera el {limit} % (ahora {now} %). Abre Brisklane para ver qué apps usan más.",
        "メモリ使用率が{limit}%を超えています（現在{now}%）。Brisklaneを開いて使用量の多いアプリを確認しましょう。",
        "内存使用率高于 {limit}%（当前 {now}%）。打开 Brisklane 查看占用最多的应用。",
        "O uso de memória está acima de {limit}% (agora {now}%). Abra o Brisklane para ver quais apps usam mais.",
        "메모리 사용량이 {limit}%를 넘었습니다(현재 {now}%). Brisklane를 열어 가장 많이 사용하는 앱을 확인하세요.",
        "L’uso della memoria supera il {limit}% (ora {now}%). Apri Brisklane per vedere quali app ne usano di più.",
        "मेमोरी उपयोग {limit}% से ऊपर है (अब {now}%)। सबसे ज़्यादा कौन-से ऐप उपयोग कर रहे हैं यह देखने के लिए Brisklane खोलें।",
        "Использование памяти выше {limit}% (сейчас {now}%). Откройте Brisklane, чтобы увидеть, какие программы используют больше всего.",
        "استخدام الذاكرة فوق {limit}% (الآن {now}%). افتح Brisklane لمعرفة التطبيقات الأكثر استخدامًا لها."}},
    {"alert.hot.title", {
        "Your Mac is running hot",
        "Dein Mac wird heiß",
        "Votre Mac chauffe",
        "Tu Mac se está calentando",
        "Macが高温になっています",
        "你的 Mac 温度过高",
        "Seu Mac está esquentando",
        "Mac이 뜨거워지고 있습니다",
        "Il tuo Mac si sta surriscaldando",
        "आपका Mac गर्म हो रहा है",
        "Ваш Mac перегревается",
        "جهاز Mac ساخن"}},
    {"alert.hot.body", {
        "Thermal pressure is high and macOS may slow things down. Quit heavy apps to help it cool.",
        "Die thermische Belastung ist hoch und macOS könnte das System drosseln. Beende ressourcenintensive Apps, damit er abkühlt.",
        "La pression thermique est élevée et macOS peut ralentir le système. Quittez les apps gourmandes pour le laisser refroidir.",
        "La presión térmica es alta y macOS podría ralentizar el equipo. Cierra las apps pesadas para que se enfríe.",
        "熱負荷が高く、macOSが動作を遅くする可能性があります。負荷の高いアプリを終了して冷却しましょう。",
        "散热压力较高，macOS 可能会降低运行速度。退出占用较高的应用以帮助降温。",
        "A pressão térmica está alta e o macOS pode reduzir o desempenho. Feche apps pesados para ajudar a esfriar.",
        "열 부하가 높아 macOS가 성능을 낮출 수 있습니다. 부하가 큰 앱을 종료해 열을 식혀 주세요.",
        "La pressione termica è alta e macOS potrebbe rallentare il sistema. Chiudi le app più pesanti per aiutarlo a raffreddarsi.",
        "थर्मल दबाव अधिक है और macOS काम धीमा कर सकता है। ठंडा होने में मदद के लिए भारी ऐप्स बंद करें।",
        "Тепловая нагрузка высокая, и macOS может замедлить работу. Завершите ресурсоёмкие программы, чтобы помочь ему остыть.",
        "الضغط الحراري مرتفع وقد يبطّئ macOS الأداء. أنهِ التطبيقات الثقيلة ليبرد الجهاز."}},
    {"test.title", {
        "Brisklane alerts are working",
        "Brisklane-Hinweise funktionieren",
        "Les alertes Brisklane fonctionnent",
        "Las alertas de Brisklane funcionan",
        "Brisklaneの通知は正常に動作しています",
        "Brisklane 提醒运行正常",
        "Os alertas do Brisklane estão funcionando",
        "Brisklane 알림이 정상 작동합니다",
        "Gli avvisi di Brisklane funzionano",
        "Brisklane अलर्ट काम कर रहे हैं",
        "Оповещения Brisklane работают",
        "تنبيهات Brisklane تعمل"}},
    {"test.body", {
        "You'll be notified here when CPU, memory or disk space crosses your thresholds.",
        "Du wirst hier benachrichtigt, wenn CPU, Speicher oder Festplattenplatz deine Schwellenwerte überschreiten.",
        "Vous serez averti ici lorsque le processeur, la mémoire ou l’espace disque franchira vos seuils.",
        "Recibirás un aviso aquí cuando la CPU, la memoria o el espacio en disco superen tus umbrales.",
        "CPU、メモリ、ディスク容量がしきい値を超えると、ここに通知されます。",
        "当 CPU、内存或磁盘空间超出你设定的阈值时，会在此通知你。",
        "Você será avisado aqui quando CPU, memória ou espaço em disco ultrapassarem seus limites.",
        "CPU, 메모리 또는 디스크 공간이 설정한 기준을 넘으면 여기에 알림이 표시됩니다.",
        "Riceverai qui una notifica quando CPU, memoria o spazio su disco superano le tue soglie.",
        "CPU, मेमोरी या डिस्क स्पेस आपकी सीमा पार करने पर आपको यहाँ सूचित किया जाएगा।",
        "Вы получите уведомление здесь, когда загрузка ЦП, памяти или место на диске пересекут заданные пороги.",
        "ستصلك الإشعارات هنا عندما يتجاوز المعالج أو الذاكرة أو مساحة القرص الحدود التي حددتها."}},
    {"sched.title", {
        "Brisklane — Scheduled cleanup complete",
        "Brisklane — Geplante Bereinigung abgeschlossen",
        "Brisklane — Nettoyage planifié terminé",
        "Brisklane — Limpieza programada completada",
        "Brisklane — スケジュールされたクリーンアップが完了",
        "Brisklane — 定时清理已完成",
        "Brisklane — Limpeza agendada concluída",
        "Brisklane — 예약된 정리 완료",
        "Brisklane — Pulizia pianificata completata",
        "Brisklane — निर्धारित सफ़ाई पूरी हुई",
        "Brisklane — очистка по расписанию завершена",
        "Brisklane — اكتمل التنظيف المجدول"}},
    {"sched.none", {
        "Scheduled cleanup ran, but no steps were selected.",
        "Die geplante Bereinigung wurde ausgeführt, es waren aber keine Schritte ausgewählt.",
        "Le nettoyage planifié s’est exécuté, mais aucune étape n’était sélectionnée.",
        "La limpieza programada se ejecutó, pero no había pasos seleccionados.",
        "スケジュールされたクリーンアップは実行されましたが、手順が選択されていませんでした。",
        "定时清理已运行，但未选择任何步骤。",
        "A limpeza agendada foi executada, mas nenhuma etapa estava selecionada.",
        "예약된 정리가 실행되었지만 선택된 단계가 없습니다.",
        "La pulizia pianificata è stata eseguita, ma non era selezionato alcun passaggio.",
        "निर्धारित सफ़ाई चली, लेकिन कोई चरण चुना नहीं गया था।",
        "Очистка по расписанию выполнена, но ни один шаг не был выбран.",
        "تم تشغيل التنظيف المجدول، لكن لم يتم تحديد أي خطوات."}},
    {"sched.done", {
        "Scheduled cleanup complete — {size} reclaimed.\n{lines}",
        "Geplante Bereinigung abgeschlossen — {size} freigegeben.\n{lines}",
        "Nettoyage planifié terminé — {size} récupérés.\n{lines}",
        "Limpieza programada completada: {size} recuperados.\n{lines}",
        "スケジュールされたクリーンアップが完了 — {size}を確保しました。\n{lines}",
        "定时清理已完成——已释放 {size}。\n{lines}",
        "Limpeza agendada concluída — {size} recuperados.\n{lines}",
        "예약된 정리 완료 — {size} 확보.\n{lines}",
        "Pulizia pianificata completata — {size} recuperati.\n{lines}",
        "निर्धारित सफ़ाई पूरी हुई — {size} खाली हुआ।\n{lines}",
        "Очистка по расписанию завершена — освобождено {size}.\n{lines}",
        "اكتمل التنظيف المجدول — تمت استعادة {size}.\n{lines}"}},
    {"sched.caches", {
        "Cleared caches & logs (~{size} reclaimed)",
        "Caches und Protokolle geleert (~{size} freigegeben)",
        "Caches et journaux vidés (~{size} récupérés)",
        "Cachés y registros borrados (~{size} recuperados)",
        "キャッシュとログを消去（約{size}を確保）",
        "已清除缓存和日志（约释放 {size}）",
        "Caches e logs limpos (~{size} recuperados)",
        "캐시 및 로그 삭제(약 {size} 확보)",
        "Cache e log eliminati (~{size} recuperati)",
        "कैश और लॉग साफ़ किए गए (~{size} खाली हुआ)",
        "Кеши и журналы очищены (освобождено ~{size})",
        "تم مسح ذاكرة التخزين المؤقت والسجلات (استعادة ~{size})"}},
    {"sched.cachesFail", {
        "Cache/log clear failed: {err}",
        "Leeren von Cache/Protokollen fehlgeschlagen: {err}",
        "Échec du vidage des caches/journaux : {err}",
        "Error al borrar cachés/registros: {err}",
        "キャッシュ/ログの消去に失敗しました: {err}",
        "清除缓存/日志失败：{err}",
        "Falha ao limpar caches/logs: {err}",
        "캐시/로그 삭제 실패: {err}",
        "Eliminazione di cache/log non riuscita: {err}",
        "कैश/लॉग साफ़ करना विफल रहा: {err}",
        "Не удалось очистить кеши и журналы: {err}",
        "فشل مسح ذاكرة التخزين المؤقت والسجلات: {err}"}},
    {"sched.trash", {
        "Emptied Trash (~{size} reclaimed)",
        "Papierkorb geleert (~{size} freigegeben)",
        "Corbeille vidée (~{size} récupérés)",
        "Papelera vaciada (~{size} recuperados)",
        "ゴミ箱を空にしました（約{size}を確保）",
        "已清倒废纸篓（约释放 {size}）",
        "Lixo esvaziado (~{size} recuperados)",
        "휴지통 비움(약 {size} 확보)",
        "Cestino svuotato (~{size} recuperati)",
        "ट्रैश खाली किया गया (~{size} खाली हुआ)",
        "Корзина очищена (освобождено ~{size})",
        "تم إفراغ سلة المهملات (استعادة ~{size})"}},
    {"sched.trashFail", {
        "Empty Trash failed: {err}",
        "Papierkorb leeren fehlgeschlagen: {err}",
        "Échec du vidage de la corbeille : {err}",
        "Error al vaciar la papelera: {err}",
        "ゴミ箱を空にできませんでした: {err}",
        "清倒废纸篓失败：{err}",
        "Falha ao esvaziar o lixo: {err}",
        "휴지통 비우기 실패: {err}",
        "Svuotamento del Cestino non riuscito: {err}",
        "ट्रैश खाली करना विफल रहा: {err}",
        "Не удалось очистить Корзину: {err}",
        "فشل إفراغ سلة المهملات: {err}"}},
    {"sched.dns", {
        "Flushed DNS cache",
        "DNS-Cache geleert",
        "Cache DNS vidé",
        "Caché DNS vaciada",
        "DNSキャッシュをフラッシュしました",
        "已刷新 DNS 缓存",
        "Cache DNS limpo",
        "DNS 캐시 초기화됨",
        "Cache DNS svuotata",
        "DNS कैश फ़्लश किया गया",
        "Кеш DNS сброшен",
        "تم مسح ذاكرة DNS المؤقتة"}},
    {"sched.dnsFail", {
        "Flush DNS skipped/failed: {err}",
        "DNS-Cache leeren übersprungen/fehlgeschlagen: {err}",
        "Vidage du cache DNS ignoré/échoué : {err}",
        "Vaciado de caché DNS omitido/fallido: {err}",
        "DNSキャッシュのフラッシュをスキップ/失敗: {err}",
        "刷新 DNS 缓存已跳过/失败：{err}",
        "Limpeza do cache DNS ignorada/falhou: {err}",
        "DNS 캐시 초기화 건너뜀/실패: {err}",
        "Svuotamento cache DNS saltato/non riuscito: {err}",
        "DNS फ़्लश छोड़ा गया/विफल रहा: {err}",
        "Сброс DNS пропущен или не удался: {err}",
        "تم تخطي مسح DNS أو فشل: {err}"}},
    {"sched.purge", {
        "Purged inactive memory",
        "Inaktiver Speicher freigegeben",
        "Mémoire inactive libérée",
        "Memoria inactiva liberada",
        "非アクティブなメモリを解放しました",
        "已释放不活跃内存",
        "Memória inativa liberada",
        "비활성 메모리 확보됨",
        "Memoria inattiva liberata",
        "निष्क्रिय मेमोरी पर्ज की गई",
        "Неактивная память освобождена",
        "تم تفريغ الذاكرة غير النشطة"}},
    {"sched.purgeFail", {
        "Purge memory skipped/failed: {err}",
        "Speicher freigeben übersprungen/fehlgeschlagen: {err}",
        "Libération de la mémoire ignorée/échouée : {err}",
        "Liberación de memoria omitida/fallida: {err}",
        "メモリの解放をスキップ/失敗: {err}",
        "释放内存已跳过/失败：{err}",
        "Liberação de memória ignorada/falhou: {err}",
        "메모리 확보 건너뜀/실패: {err}",
        "Liberazione della memoria saltata/non riuscita: {err}",
        "मेमोरी पर्ज छोड़ी गई/विफल रही: {err}",
        "Освобождение памяти пропущено или не удалось: {err}",
        "تم تخطي تفريغ الذاكرة أو فشل: {err}"}},
};

// The process-wide UI language: loaded once from lang.txt by whichever thread needs it first,
// then replaced only by set_native_language. Readers hold the lock only to copy the code.
struct UiLanguage {
    // Set once the load has returned. A load that throws leaves it unset and the code at "en", and
    // the next caller tries again.
    std::once_flag loaded;
    // Shared by readers, exclusive for a change of language. The first load writes the code
    // without it: call_once orders that write before any caller can take the lock.
    std::shared_mutex mutex;
    // Holds an entry of ui_languages or "en": both the load and set_native_language check a code
    // before it is stored here.
    std::string code = "en";
};

// Gives the language for the first use. No data folder, a file that cannot be read, text that is
// not valid UTF-8 and an unknown code all end in "en" without a report, so a start before the file
// exists is an ordinary case. It runs inside call_once, so nothing called from here may ask for
// the language through ui_language or translate: it would wait for the very load it is part of.
std::string load_language_file()
{
    const auto path = language_file_path();
    if (!path)
        return "en";
    auto text = core::read_file(*path);
    // The read is tested first because the text may only be looked at when there is one.
    if (!text || !core::is_valid_utf8(*text))
        return "en";
    return language_from_file_text(*text);
}

// The only way to the state. Going through here guarantees that the stored language has been
// loaded, so callers need only take the lock.
UiLanguage& ui_language_state()
{
    // Built at the first call; C++ makes threads that arrive together wait for the one that builds
    // it.
    static UiLanguage state;
    // Threads that come during the load wait for its end. Because a setter passes here too, the
    // file is read before the setter stores its code, and a late load can never put the old
    // language back over a new one.
    std::call_once(state.loaded, [] { state.code = load_language_file(); });
    return state;
}

// Turns a code into an index for a row's texts by its position in ui_languages: the third entry
// gives 2, and so the third text of each row.
std::size_t column_of(std::string_view code)
{
    for (std::size_t i = 0; i < ui_languages.size(); ++i)
        if (ui_languages[i] == code)
            return i;
    // An unlisted code gets the English column rather than an error, so a lookup has a valid index
    // whatever it is given.
    return 0;
}

// Compares the whole code, case included, so "DE" or "de-AT" does not match an entry "de". Input
// from outside has to be brought to that form first, as normalize_language does.
bool is_ui_language(std::string_view code)
{
    for (const auto language : ui_languages)
        if (language == code)
            return true;
    return false;
}

// The six ASCII whitespace characters, compared directly. std::isspace depends on the C locale and
// is undefined for a negative char, which a byte of non-ASCII text can be.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// A view of the table itself, not a copy. The table is static, so the view stays valid for the
// whole run, and it needs no lock because the rows never change.
std::span<const NativeTextRow> native_text_table()
{
    return table;
}

// Returns a copy rather than a view, because set_native_language may replace the string as soon as
// the lock is released.
std::string ui_language()
{
    auto& state = ui_language_state();
    std::shared_lock lock(state.mutex);
    // The copy is made before the lock goes, since locals are destroyed only after the return
    // value exists.
    return state.code;
}

// The text of a key in the language current at the time of the call. The result is a string of its
// own, so a later change of language does not alter it; whoever shows it must ask again.
std::string translate(std::string_view key)
{
    // The language is read once, before the scan, so the lock is not held while the rows are
    // searched.
    const std::size_t column = column_of(ui_language());
    // A plain scan from the top, comparing keys exactly; if a key stood in two rows, the first
    // would be used.
    for (const auto& row : table)
        if (row.key == key)
            return std::string(row.texts[column]);
    // An unknown key comes back as itself, so a misspelt "tray.opne" shows up on screen as that
    // word instead of as an empty label.
    return std::string(key);
}

// Fills a text's placeholders from (name, value) pairs; names are given without braces. Each pair
// replaces every occurrence of its placeholder. A pair whose name is not in the text changes
// nothing, and a placeholder without a pair stays visible with its braces. With pct = 8 and gb =
// 20, "Only {pct}% free ({gb} GB)" becomes "Only 8% free (20 GB)".
std::string translate_with(std::string_view key, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string text = translate(key);
    // Pairs are applied in the order given, each to the text the previous one left.
    for (const auto& [name, value] : pairs) {
        // With its two braces this is never empty, so each match below moves the search forward
        // and the loop ends.
        const std::string placeholder = "{" + name + "}";
        std::string replaced;
        // Everything in text before this index is already in replaced, either copied or exchanged
        // for the value.
        std::size_t copied = 0;
        std::size_t at = 0;
        // The search runs over the old text, not over the result, so a value that contains its own
        // placeholder is not expanded again. For {pct} in "Only {pct}% free" the match is at 5:
        // "Only " is copied, the value is added, and the search goes on at 10, the percent sign.
        while ((at = text.find(placeholder, copied)) != std::string::npos) {
            replaced.append(text, copied, at - copied);
            replaced.append(value);
            copied = at + placeholder.size();
        }
        // Adds what follows the last match, or the whole text when there was none. When the text
        // ends with the placeholder, as "sched.done" does with {lines}, copied equals the length
        // and nothing is added.
        replaced.append(text, copied);
        text = std::move(replaced);
    }
    return text;
}

// Reduces a language tag to the bare code the table works with: "de-AT", "de_DE.UTF-8" and "DE"
// all become "de". The result is returned only if ui_languages lists it; otherwise nothing, so the
// caller can tell an unsupported language from a supported one.
std::optional<std::string> normalize_language(std::string_view tag)
{
    // Keeps what stands before the first underscore or hyphen. Without either, find_first_of gives
    // npos and substr takes the whole tag. A tag that starts with a separator leaves an empty
    // code.
    std::string code(tag.substr(0, tag.find_first_of("_-")));
    // Only ASCII letters are lowered, and without the C locale, so the same tag gives the same
    // code on every system.
    for (char& c : code)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!is_ui_language(code))
        return std::nullopt;
    return code;
}

// Reads the contents of lang.txt more strictly than normalize_language reads a tag: surrounding
// whitespace is dropped, so "de\n" from a text editor still counts, but case and region are not
// adjusted. That fits what set_native_language writes, which is a code already normalized.
std::string language_from_file_text(std::string_view text)
{
    // Both loops test for empty first, since front and back are undefined on an empty view; a file
    // of nothing but whitespace ends up empty here.
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return is_ui_language(text) ? std::string(text) : std::string("en");
}

// The one place that names the file, used for both loading and saving so that the two cannot drift
// apart. Nothing when there is no data folder; the language then lasts only as long as the
// process.
std::optional<std::filesystem::path> language_file_path()
{
    auto dir = core::app_data_dir();
    if (!dir)
        return std::nullopt;
    return *dir / "lang.txt";
}

// Changes the language for every later lookup and stores it for the next start. A tag that is not
// supported changes neither the state nor the file. Menu labels keep their old texts until
// relabel_tray_menu is called.
bool set_native_language(std::string_view tag)
{
    // Checked before the state is touched, so the stored code remains one that has a column.
    const auto code = normalize_language(tag);
    if (!code)
        return false;
    {
        auto& state = ui_language_state();
        // Held only for the assignment and released at the end of this block, before the file is
        // written, so lookups on other threads do not wait for the disk.
        std::unique_lock lock(state.mutex);
        state.code = *code;
    }
    // The page reports its language at every start, so this is often the first file in the
    // data folder: written privately, so the folder it creates is private too.
    if (const auto path = language_file_path())
        (void)core::write_atomic_private(*path, *code);
    // True means the tag was accepted, not that it was saved: without a data folder, or when the
    // write fails, the new language still holds for this process.
    return true;
}

// Writes the menu's labels again in the current language. To show a new language it has to run
// after set_native_language, because the texts are looked up here, at the time of the call.
void relabel_tray_menu(shell::Shell& shell)
{
    // Pairs each menu item's id with the key of its text. An item added to the menu with a
    // translated label needs a pair here too, or it keeps the language it was created with.
    const std::pair<std::string_view, std::string_view> items[] = {{shell::tray_click_entry_id, "tray.health"},
        {tray_item_open, "tray.open"}, {tray_item_smart_care, "tray.smartCare"}, {tray_item_quit, "tray.quit"}};
    for (const auto& [item, key] : items) {
        // Looked up on the calling thread; only the change to the menu itself goes to the main
        // thread.
        const std::string text = translate(key);
        // The callable borrows item, text and shell by reference, and text is gone at the end of
        // this pass. The line therefore relies on run_on_main being done with the callable when it
        // returns; handing the same callable to something that only queues it, as post_to_main
        // does, would need copies instead.
        shell.run_on_main([&] { shell.set_menu_item_text(item, text); });
    }
}

}  // namespace brisklane::app
